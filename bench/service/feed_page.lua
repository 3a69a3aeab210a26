-- GET of a full change-feed page (500 records) from cursor 0.
wrk.headers["Authorization"] = "Bearer " .. os.getenv("TROVEK_BENCH_TOKEN")
