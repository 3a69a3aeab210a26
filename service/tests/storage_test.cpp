/*
 * Runs the signed-address storage path end to end against a live service process: a client asks
 * for upload targets, PUTs the bytes straight to a signed address, completes the upload into a
 * document, then reads it back through a signed download address. The StorageApi fixture starts
 * one service per test with a 1 MB per-file upload limit and signs one account into one Space. Its
 * helpers cut the service's base address off signed URLs so they can be replayed through
 * service.request. Every test keeps the order targets, put, complete. The housekeeping test
 * rewinds upload timestamps in the database to show that unfinished uploads are dropped.
 */
#include "storage/storage.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "store/store.hpp"
#include "support/accounts.hpp"
#include "support/live_client.hpp"
#include "util/crypto.hpp"
#include "util/time.hpp"

namespace trovek::service::testing {
namespace {

// The bytes of a small file whose content shows where each byte sits.
std::string file_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Each byte depends on its position, and the i / 251 term shifts the pattern by one after every
  // 251 bytes; for i = 1 the byte is 7, and for i = 251 it is (1757 + 1) & 0xff = 222. A
  // truncated, shifted or reordered body therefore compares unequal.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

// Its leading four bytes are what sets this body apart from the "GIF89a" body, which the thumbnail
// endpoint refuses with 415 while it accepts this one.
const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "thumbnail bytes";

// Members initialise in declaration order: the service starts first, then the client signs in
// against it, then space_id is created through that client and account_id is read from its
// session. Reordering them would use a service or client that does not exist yet.
class StorageApi : public ::testing::Test {
 protected:
  // A JSON body limit far below the files: signed uploads do not go through memory.
  ServiceProcess service{{"--upload-limit", "1M", "--body-limit", "64K"}};
  Client client{service, sign_in(service, "files@example.com")};
  std::string space_id = client.new_space()["id"];
  std::string account_id = client.session().user_id;

  json targets(const json& files) {
    HttpResponse answer =
        client.post("/spaces/" + space_id + "/documents/uploads", {{"files", files}});
    // Expects a 200 and returns the array of targets; elements carry doc_id, url, done and
    // headers, as the tests below read them.
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }
  // A signed address on the service, as a target for service.request.
  std::string local(const std::string& url) {
    // rfind with position 0 is a starts-with test; a URL on another host fails the expectation,
    // though substr still cuts the same number of characters.
    EXPECT_EQ(url.rfind(service.base_url(), 0), 0u) << url;
    return url.substr(service.base_url().size());
  }
  HttpResponse put(const std::string& url, const std::string& bytes) {
    // Sends no Authorization header, so the signature inside the URL is the only thing the service
    // can check.
    return service.request("PUT", local(url), bytes,
                           {{"Content-Type", "application/octet-stream"}});
  }
  HttpResponse complete(const json& files) {
    // Every completion is tagged with origin "page-a", so a live client connected as "page-b" sees
    // events that name the uploading page.
    return client.post("/spaces/" + space_id + "/documents/uploads/complete",
                       {{"files", files}, {"origin", "page-a"}});
  }
  // Addresses signed with the service's own key, for any expiry.
  Storage signer() {
    // Uses the same storage directory and the key read from the service's data folder, so URLs
    // signed here verify on the service; set_public_url makes them start with base_url, which
    // local() requires.
    Storage storage(service.data_dir() / "storage", data_secret(service, "storage-key"));
    storage.set_public_url(service.base_url());
    return storage;
  }
};

TEST_F(StorageApi, AFileGoesUpIsCompletedAndComesBackDown) {
  LiveClient page(service.port(), {client.session().access_token, "page-b"});
  std::string id = new_uuid();
  // 300 KiB is 307200 bytes: far above the 64K JSON body limit yet under the 1 MB upload limit.
  std::string bytes = file_bytes(300 * 1024);
  json target = targets({{{"doc_id", id},
                          {"name", "Plan.PDF"},
                          {"size", bytes.size()},
                          {"content_type", "application/pdf"}}})[0];
  EXPECT_EQ(target["doc_id"], id);
  EXPECT_EQ(target["done"], false);
  EXPECT_EQ(target["headers"], (json{{"Content-Type", "application/pdf"}}));
  // Completing before any bytes arrived is a 409 rather than an empty document.
  EXPECT_EQ(complete({{{"doc_id", id}, {"name", "Plan.PDF"}, {"size", bytes.size()}}}).status, 409)
      << "nothing arrived yet";

  ASSERT_EQ(put(target["url"], bytes).status, 200);
  // Asking for targets again for the same id doubles as a status probe: done turns true once the
  // stored bytes are there.
  EXPECT_EQ(targets({{{"doc_id", id}, {"name", "Plan.PDF"}, {"size", bytes.size()}}})[0]["done"],
            true)
      << "the bytes are held";

  HttpResponse completed =
      complete({{{"doc_id", id}, {"name", "Plan.PDF"}, {"size", bytes.size()}}});
  ASSERT_EQ(completed.status, 200) << completed.body;
  json document = completed.json()[0];
  EXPECT_EQ(document["id"], id);
  EXPECT_EQ(document["type"], "pdf");
  EXPECT_EQ(document["size"], bytes.size());
  EXPECT_EQ(document["has_thumbnail"], false);
  // The second page's live connection receives the created event, and its origin names the page
  // that completed the upload.
  auto event = page.next_of("document");
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ((*event)["event"], "created");
  EXPECT_EQ((*event)["origin"], "page-a");
  EXPECT_EQ((*event)["documents"], json::array({document}));
  // Completion is idempotent: the same request answers with an identical document.
  EXPECT_EQ(complete({{{"doc_id", id}, {"name", "Plan.PDF"}, {"size", bytes.size()}}}).json()[0],
            document)
      << "a repeated completion answers with the same document";

  json address = client.get("/documents/" + id + "/file-url").json();
  // Download addresses live 3600 seconds.
  EXPECT_EQ(address["expires_in"], 3600);
  HttpResponse download = service.request("GET", local(address["url"]));
  ASSERT_EQ(download.status, 200);
  EXPECT_EQ(download.body, bytes);
  EXPECT_EQ(download.header("content-type"), "application/pdf");
  EXPECT_EQ(download.header("access-control-allow-origin"), "*");
  EXPECT_NE(download.header("content-security-policy").find("sandbox"), std::string::npos);

  EXPECT_EQ(client.get("/documents/" + id + "/thumbnail-url").status, 404);
  // Thumbnails go up with the bearer token rather than a signed address, and the body is checked,
  // not just the declared type: "GIF89a" sent as image/jpeg gets 415.
  HttpResponse not_jpeg =
      service.request("PUT", "/documents/" + id + "/thumbnail", "GIF89a",
                      {{"Authorization", "Bearer " + client.session().access_token},
                       {"Content-Type", "image/jpeg"}});
  EXPECT_EQ(not_jpeg.status, 415);
  HttpResponse thumbnail =
      service.request("PUT", "/documents/" + id + "/thumbnail?origin=page-a", jpeg,
                      {{"Authorization", "Bearer " + client.session().access_token},
                       {"Content-Type", "image/jpeg"}});
  ASSERT_EQ(thumbnail.status, 200) << thumbnail.body;
  EXPECT_EQ(thumbnail.json()["has_thumbnail"], true);
  EXPECT_EQ(page.next_of("document")->at("event"), "updated");
  HttpResponse shown = service.request(
      "GET", local(client.get("/documents/" + id + "/thumbnail-url").json()["url"]));
  EXPECT_EQ(shown.body, jpeg);
  EXPECT_EQ(shown.header("content-type"), "image/jpeg");

  ASSERT_EQ(client.del("/documents/" + id).status, 204);
  // The download address has not expired, so the 404 can only come from deleting the document,
  // which removed its bytes.
  EXPECT_EQ(service.request("GET", local(address["url"])).status, 404) << "its bytes went with it";
}

TEST_F(StorageApi, AnUploadAddressWritesOnlyWhileItsUploadWaits) {
  std::string id = new_uuid();
  std::string bytes = file_bytes(1000);
  json file = {{"doc_id", id}, {"name", "a.txt"}, {"size", bytes.size()}};
  std::string url = targets(json::array({file}))[0]["url"];
  ASSERT_EQ(put(url, bytes).status, 200);
  // The resent bytes are identical, so the later download comparison holds whichever send is
  // stored.
  ASSERT_EQ(put(url, file_bytes(1000)).status, 200) << "sent again before completion: fine";
  ASSERT_EQ(complete(json::array({file})).status, 200);

  std::string other = std::string(1000, 'x');
  HttpResponse replay = put(url, other);
  // Once the upload is completed, its address can no longer overwrite the stored file.
  EXPECT_EQ(replay.status, 409);
  json address = client.get("/documents/" + id + "/file-url").json();
  EXPECT_EQ(service.request("GET", local(address["url"])).body, bytes) << "the stored bytes stay";

  ASSERT_EQ(client.del("/documents/" + id).status, 204);
  EXPECT_EQ(put(url, other).status, 409);
  // After deletion, a refused PUT leaves no file under this account and id.
  EXPECT_FALSE(signer().stored_size(StorageArea::documents, account_id, id)) << "no orphan file";
}

TEST_F(StorageApi, ForgedOrExpiredAddressesAreRefused) {
  std::string id = new_uuid();
  std::string bytes = file_bytes(1000);
  std::string upload = targets({{{"doc_id", id}, {"name", "a.png"}, {"size", 1000}}})[0]["url"];
  std::string held = new_uuid();
  ASSERT_EQ(
      put(targets({{{"doc_id", held}, {"name", "b.png"}, {"size", 10}}})[0]["url"], file_bytes(10))
          .status,
      200);
  ASSERT_EQ(complete({{{"doc_id", held}, {"name", "b.png"}, {"size", 10}}}).status, 200);
  std::string download = client.get("/documents/" + held + "/file-url").json()["url"];
  Storage storage = signer();
  // Unix seconds one second ago, so addresses signed with it are already expired.
  std::int64_t past = now_ms() / 1000 - 1;

  // Replaces the first occurrence in a copy of url; `from` must be present, since replace at npos
  // throws std::out_of_range.
  auto replace = [](std::string url, const std::string& from, const std::string& to) {
    return url.replace(url.find(from), from.size(), to);
  };
  // Takes everything after "sig=", relying on sig being the last parameter, as the "signature left
  // out" case does when it cuts at "&sig=".
  std::string signature = upload.substr(upload.find("sig=") + 4);
  std::string flipped = signature;
  // Changes only the last character: '0' becomes '1', and anything else becomes '0'.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string method, url;
  };
  // Each case alters one signed part or misuses an address. "expiry moved" prepends a 1 to the
  // expiry digits, and the last two are correctly signed but already past.
  const std::vector<Case> cases = {
      {"signature changed", "PUT", replace(upload, signature, flipped)},
      {"signature left out", "PUT", upload.substr(0, upload.find("&sig="))},
      {"size changed", "PUT", replace(upload, "size=1000", "size=999")},
      {"expiry moved", "PUT", replace(upload, "expires=", "expires=1")},
      {"another id", "PUT", replace(upload, id, new_uuid())},
      {"an upload address read", "GET", upload},
      {"a download address written", "PUT", download},
      {"upload expired", "PUT",
       storage.upload_url(StorageArea::documents, account_id, id, 1000, past)},
      {"download expired", "GET",
       storage.download_url(StorageArea::documents, account_id, held, past)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // PUTs carry the full 1000 bytes, so the size check cannot be what refuses them; GETs send no
    // body.
    HttpResponse answer = service.request(c.method, local(c.url), c.method == "PUT" ? bytes : "",
                                          {{"Content-Type", "application/octet-stream"}});
    EXPECT_EQ(answer.status, 403) << answer.body;
    // Refusals still carry a JSON detail and a wildcard CORS header, so a browser page can read
    // the reason.
    EXPECT_FALSE(answer.json()["detail"].get<std::string>().empty());
    EXPECT_EQ(answer.header("access-control-allow-origin"), "*");
  }
  // None of the refused PUTs stored anything under the upload's id.
  EXPECT_EQ(targets({{{"doc_id", id}, {"name", "a.png"}, {"size", 1000}}})[0]["done"], false)
      << "nothing was stored";
  EXPECT_EQ(service.request("GET", local(download)).body, file_bytes(10))
      << "the held file is untouched";
}

TEST_F(StorageApi, SizesAreLimitedAndMustMatch) {
  // 1024 * 1024 + 1 = 1048577 bytes, one over the 1M limit; it is refused at the target request,
  // before any bytes move.
  HttpResponse too_large = client.post(
      "/spaces/" + space_id + "/documents/uploads",
      {{"files", {{{"doc_id", new_uuid()}, {"name", "big.pdf"}, {"size", 1024 * 1024 + 1}}}}});
  EXPECT_EQ(too_large.status, 413);
  EXPECT_EQ(too_large.json()["detail"],
            "big.pdf is larger than the 1 MB this service accepts per file.");

  std::string id = new_uuid();
  std::string url = targets({{{"doc_id", id}, {"name", "a.pdf"}, {"size", 2000}}})[0]["url"];
  struct Case {
    const char* name;
    std::string bytes;
    unsigned status;
  };
  // The body length must equal the signed size exactly: 1999, 2001 and 0 bytes are each a 400.
  const std::vector<Case> cases = {
      {"shorter than signed", file_bytes(1999), 400},
      {"longer than signed", file_bytes(2001), 400},
      {"empty", "", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(put(url, c.bytes).status, c.status);
  }
  // A chunked body carries no Content-Length; raw_exchange is needed because http_request's
  // prepare_payload would set one.
  std::string chunked = "PUT " + local(url) +
                        " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "4\r\nabcd\r\n0\r\n\r\n";
  // Checks that the answer starts with a 411 status line.
  EXPECT_EQ(raw_exchange(service.port(), chunked).rfind("HTTP/1.1 411", 0), 0u)
      << "an upload states its length";
  // None of the refused bodies above marked the upload done.
  EXPECT_EQ(targets({{{"doc_id", id}, {"name", "a.pdf"}, {"size", 2000}}})[0]["done"], false);

  // A client that waits for "100 Continue" before sending the bytes gets it.
  std::string bytes = file_bytes(2000);
  // Headers and body go out in one write; Connection: close lets raw_exchange stop reading when
  // the server closes.
  std::string answer = raw_exchange(
      service.port(), "PUT " + local(url) +
                          " HTTP/1.1\r\nHost: x\r\nContent-Length: 2000\r\nExpect: 100-continue\r\n"
                          "Connection: close\r\n\r\n" +
                          bytes);
  // The interim 100 response must come before the final 200 on the same connection.
  EXPECT_EQ(answer.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200", 0), 0u) << answer;
  EXPECT_EQ(targets({{{"doc_id", id}, {"name", "a.pdf"}, {"size", 2000}}})[0]["done"], true);
}

TEST_F(StorageApi, UploadsMayAskFirstFromAnyPage) {
  std::string url = targets({{{"doc_id", new_uuid()}, {"name", "a.pdf"}, {"size", 10}}})[0]["url"];
  // A preflight from a non-http page origin gets 204, a wildcard origin, PUT among the methods and
  // the requested header echoed back.
  HttpResponse preflight = service.request("OPTIONS", local(url), "",
                                           {{"Origin", "trovek://localhost"},
                                            {"Access-Control-Request-Method", "PUT"},
                                            {"Access-Control-Request-Headers", "content-type"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.header("access-control-allow-origin"), "*");
  EXPECT_NE(preflight.header("access-control-allow-methods").find("PUT"), std::string::npos);
  EXPECT_EQ(preflight.header("access-control-allow-headers"), "content-type");
}

TEST_F(StorageApi, AnotherAccountCannotTouchTheFiles) {
  std::string id = new_uuid();
  ASSERT_EQ(
      put(targets({{{"doc_id", id}, {"name", "a.pdf"}, {"size", 10}}})[0]["url"], file_bytes(10))
          .status,
      200);
  ASSERT_EQ(complete({{{"doc_id", id}, {"name", "a.pdf"}, {"size", 10}}}).status, 200);
  Client other(service, sign_in(service, "other@example.com"));
  std::string theirs = other.new_space()["id"];
  // Someone else's document answers 404, not 403.
  EXPECT_EQ(other.get("/documents/" + id + "/file-url").status, 404);
  // Ids are per account: the same id is an upload of their own, into their own file.
  HttpResponse own = other.post("/spaces/" + theirs + "/documents/uploads",
                                {{"files", {{{"doc_id", id}, {"name", "a.pdf"}, {"size", 10}}}}});
  ASSERT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(own.json()[0]["done"], false) << "the owner's bytes are not theirs";
  // Their PUT goes into their own file; the owner's download still returns the original bytes, so
  // stored files are keyed by account and id.
  EXPECT_EQ(put(own.json()[0]["url"], std::string(10, 'x')).status, 200);
  HttpResponse kept =
      service.request("GET", local(client.get("/documents/" + id + "/file-url").json()["url"]));
  EXPECT_EQ(kept.body, file_bytes(10));
  // This file entry has no doc_id (the service assigns one, as the housekeeping test reads it
  // back); the 404 comes from the Space belonging to the owner.
  EXPECT_EQ(other
                .post("/spaces/" + space_id + "/documents/uploads",
                      {{"files", {{{"name", "a.pdf"}, {"size", 10}}}}})
                .status,
            404)
      << "not their Space";
}

TEST(StorageHousekeeping, UnfinishedUploadsAreForgotten) {
  // Housekeeping runs every quarter of the retention time.
  ServiceProcess service({"--retention", "1s"});
  Client client(service, sign_in(service, "stale@example.com"));
  std::string space_id = client.new_space()["id"];
  // Strips the base address inline, since this test has no fixture helpers.
  auto upload = [&](const json& target, std::size_t size) {
    std::string url = target["url"];
    return service.request("PUT", url.substr(service.base_url().size()), file_bytes(size),
                           {{"Content-Type", "application/octet-stream"}});
  };
  // With no doc_id sent, the id is taken from the returned target.
  json unfinished = client
                        .post("/spaces/" + space_id + "/documents/uploads",
                              {{"files", {{{"name", "a.pdf"}, {"size", 10}}}}})
                        .json()[0];
  ASSERT_EQ(upload(unfinished, 10).status, 200);
  // Another account's document of the same id neither keeps these bytes nor loses its own.
  Client other(service, sign_in(service, "other@example.com"));
  std::string theirs = other.new_space()["id"];
  // The second account reuses that id and completes its upload, so housekeeping must tell the two
  // files apart by account.
  json files = {{{"doc_id", unfinished["doc_id"]}, {"name", "b.pdf"}, {"size", 10}}};
  json target =
      other.post("/spaces/" + theirs + "/documents/uploads", {{"files", files}}).json()[0];
  ASSERT_EQ(upload(target, 10).status, 200);
  ASSERT_EQ(
      other.post("/spaces/" + theirs + "/documents/uploads/complete", {{"files", files}}).status,
      200);
  // A 5-byte ink-backup piece that is uploaded but never committed.
  json piece = client.post("/ink-backup/uploads", {{"sizes", {5}}}).json()[0];
  ASSERT_EQ(upload(piece, 5).status, 200);
  {
    // As if both were handed out long ago.
    Store store(service.database(), 1);
    store.write([](Connection& c) {
      // Setting created_at to 0 in both tables makes every pending upload as old as possible, so
      // the next housekeeping pass treats them as past the 1 s retention.
      c.exec("UPDATE uploads SET created_at = 0; UPDATE ink_uploads SET created_at = 0;");
    });
  }
  // Builds the path as storage/documents/<account id>/<doc id> under the service's data folder.
  auto file = service.data_dir() / "storage" / "documents" / client.session().user_id /
              unfinished["doc_id"].get<std::string>();
  ASSERT_TRUE(std::filesystem::exists(file));
  // Polls up to 40 × 100 ms = 4 s, stopping early once the file is gone.
  for (int i = 0; i < 40 && std::filesystem::exists(file); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(std::filesystem::exists(file)) << "the unfinished document's bytes are gone";
  // The other account's completed document with the same id keeps its bytes.
  EXPECT_EQ(other.get("/documents/" + target["doc_id"].get<std::string>() + "/file-url").status,
            200);
  HttpResponse late = client.post(
      "/ink-backup/commit",
      {{"pieces",
        {{{"id", piece["id"]}, {"origin", "run"}, {"from", 0}, {"through", 1}, {"size", 5}}}}});
  // A piece dropped by housekeeping gets 424, and its id is listed among those to upload again.
  EXPECT_EQ(late.status, 424) << "the forgotten piece can no longer be committed";
  EXPECT_EQ(late.json()["pieces"], json::array({piece["id"]})) << "it has to be uploaded again";
}

}  // namespace
}  // namespace trovek::service::testing
