-- PATCH of one note's text, a new text on every request (no base revision: always accepted).
local count = 0
wrk.method = "PATCH"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("TROVEK_BENCH_TOKEN")
wrk.headers["Content-Type"] = "application/json"

request = function()
  count = count + 1
  local body = '{"content":"<p>Edit number ' .. count .. ' of the benchmark note.</p>","origin":"bench"}'
  return wrk.format(nil, nil, nil, body)
end
