#include <gtest/gtest.h>

#include "support/accounts.hpp"
#include "util/crypto.hpp"

namespace trovek::service::testing {
namespace {

class InkBackup : public ::testing::Test {
 protected:
  ServiceProcess service;
  Client device{service, sign_in(service, "ink@example.com")};

  struct Piece {
    std::string origin;
    std::int64_t from, through;
  };
  // Uploads a piece's bytes (made from its range) and gives its commit entry.
  json upload(const Piece& piece) {
    std::string bytes =
        piece.origin + ":" + std::to_string(piece.from) + "-" + std::to_string(piece.through);
    json target = device.post("/ink-backup/uploads", {{"sizes", {bytes.size()}}}).json()[0];
    std::string url = target["url"];
    HttpResponse stored = service.request("PUT", url.substr(service.base_url().size()), bytes,
                                          {{"Content-Type", "application/octet-stream"}});
    EXPECT_EQ(stored.status, 200) << stored.body;
    return {{"id", target["id"]},
            {"origin", piece.origin},
            {"from", piece.from},
            {"through", piece.through},
            {"size", bytes.size()}};
  }
  HttpResponse commit(const json& pieces) {
    return device.post("/ink-backup/commit", {{"pieces", pieces}});
  }
  json state() { return device.get("/ink-backup").json(); }
};

TEST_F(InkBackup, TwoDevicesCommittingFromTheSameStateTheSecondIsRefused) {
  EXPECT_EQ(state(), (json{{"have", json::object()}}));
  // Both read the empty backup and cut the same run (each received it over the direct link).
  json first = upload({"run-a", 0, 50});
  json second = upload({"run-a", 0, 50});
  HttpResponse accepted = commit(json::array({first}));
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_EQ(accepted.json(), (json{{"have", {{"run-a", 50}}}}));
  HttpResponse refused = commit(json::array({second}));
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.json()["code"], "backup_moved");
  EXPECT_FALSE(refused.json()["detail"].get<std::string>().empty());

  // Reading again, the second device sends what the backup lacks.
  ASSERT_EQ(state()["have"]["run-a"], 50);
  EXPECT_EQ(commit(json::array({upload({"run-a", 50, 80}), upload({"run-b", 0, 5})})).json(),
            (json{{"have", {{"run-a", 80}, {"run-b", 5}}}}));
}

TEST_F(InkBackup, APiecesAddressWritesNothingOnceItIsCommitted) {
  std::string bytes = "run-a:0-10";
  json target = device.post("/ink-backup/uploads", {{"sizes", {bytes.size()}}}).json()[0];
  std::string url = std::string(target["url"]).substr(service.base_url().size());
  auto put = [&](const std::string& body) {
    return service.request("PUT", url, body, {{"Content-Type", "application/octet-stream"}});
  };
  ASSERT_EQ(put(bytes).status, 200);
  json piece = {{"id", target["id"]},
                {"origin", "run-a"},
                {"from", 0},
                {"through", 10},
                {"size", bytes.size()}};
  ASSERT_EQ(commit(json::array({piece})).status, 200);

  EXPECT_EQ(put(std::string(bytes.size(), '\0')).status, 409);
  json restored = device.get("/ink-backup?restore=true").json();
  std::string address = restored["pieces"][0]["url"];
  EXPECT_EQ(service.request("GET", address.substr(service.base_url().size())).body, bytes);
}

TEST_F(InkBackup, RestoreListsEveryPieceInOrderWithItsAddress) {
  ASSERT_EQ(commit(json::array({upload({"run-b", 0, 10}), upload({"run-a", 0, 40})})).status, 200);
  ASSERT_EQ(commit(json::array({upload({"run-a", 40, 90}), upload({"run-b", 10, 12})})).status,
            200);
  json restore = device.get("/ink-backup?restore=true").json();
  EXPECT_EQ(restore["have"], (json{{"run-a", 90}, {"run-b", 12}}));
  std::vector<std::string> listed;
  for (const json& piece : restore["pieces"]) {
    std::string url = piece["url"];
    HttpResponse bytes = service.request("GET", url.substr(service.base_url().size()));
    EXPECT_EQ(bytes.status, 200);
    listed.push_back(bytes.body);
    EXPECT_EQ(piece["origin"], bytes.body.substr(0, 5));
  }
  EXPECT_EQ(listed,
            (std::vector<std::string>{"run-a:0-40", "run-a:40-90", "run-b:0-10", "run-b:10-12"}));
  EXPECT_FALSE(device.get("/ink-backup").json().contains("pieces"));
}

TEST_F(InkBackup, CommitsThatDoNotContinueTheBackupAreRefused) {
  ASSERT_EQ(commit(json::array({upload({"run-a", 0, 10})})).status, 200);
  json waiting = device.post("/ink-backup/uploads", {{"sizes", {5}}}).json()[0];
  json piece = upload({"run-a", 10, 20});
  struct Case {
    const char* name;
    json pieces;
    unsigned status;
    const char* code;  // null where the request itself is malformed
  };
  const std::vector<Case> cases = {
      {"a gap after what is held", json::array({upload({"run-a", 12, 20})}), 422, "backup_gap"},
      {"a run that does not start at 0", json::array({upload({"run-z", 3, 9})}), 422, "backup_gap"},
      {"pieces out of order", json::array({upload({"run-a", 20, 30}), piece}), 422, "backup_gap"},
      {"an overlap", json::array({upload({"run-a", 5, 20})}), 409, "backup_moved"},
      {"bytes never sent",
       {{{"id", waiting["id"]}, {"origin", "run-a"}, {"from", 10}, {"through", 20}, {"size", 5}}},
       424,
       "piece_missing"},
      {"a size that is not the stored one",
       {{{"id", piece["id"]}, {"origin", "run-a"}, {"from", 10}, {"through", 20}, {"size", 4}}},
       424,
       "piece_missing"},
      {"an id never handed out",
       {{{"id", new_uuid()}, {"origin", "run-a"}, {"from", 10}, {"through", 20}, {"size", 5}}},
       424,
       "piece_missing"},
      {"an empty range",
       {{{"id", piece["id"]}, {"origin", "run-a"}, {"from", 20}, {"through", 20}, {"size", 5}}},
       400,
       nullptr},
      {"one piece twice", json::array({piece, piece}), 400, nullptr},
      {"no pieces", json::array(), 400, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse answer = commit(c.pieces);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(answer.json().value("code", json()), c.code ? json(c.code) : json()) << answer.body;
  }
  EXPECT_EQ(state(), (json{{"have", {{"run-a", 10}}}})) << "nothing was taken";
  EXPECT_EQ(commit(json::array({piece})).status, 200) << "the good piece still commits";
}

TEST_F(InkBackup, AMissingUploadIsNamedApartFromAStaleState) {
  ASSERT_EQ(commit(json::array({upload({"run-a", 0, 10})})).status, 200);
  json arrived = upload({"run-a", 10, 20});
  json never_sent = device.post("/ink-backup/uploads", {{"sizes", {7}}}).json()[0];
  json cut_short = {
      {"id", never_sent["id"]}, {"origin", "run-b"}, {"from", 0}, {"through", 4}, {"size", 7}};

  // Only the piece whose bytes are missing is named: the client uploads that one again.
  HttpResponse missing = commit(json::array({arrived, cut_short}));
  ASSERT_EQ(missing.status, 424) << missing.body;
  EXPECT_EQ(missing.json()["code"], "piece_missing");
  EXPECT_EQ(missing.json()["pieces"], json::array({never_sent["id"]}));
  json again = upload({"run-b", 0, 4});
  ASSERT_EQ(commit(json::array({arrived, again})).status, 200);

  // Committed pieces no longer wait either; but against a state that moved on, the answer is
  // the stale state, since the client cuts new pieces from the one it reads again.
  HttpResponse replayed = commit(json::array({arrived}));
  EXPECT_EQ(replayed.status, 409) << replayed.body;
  EXPECT_EQ(replayed.json()["code"], "backup_moved");
  EXPECT_EQ(state(), (json{{"have", {{"run-a", 20}, {"run-b", 4}}}}));
}

TEST_F(InkBackup, ACommitHoldsAtMostAThousandPiecesSoALargeRunGoesInSteps) {
  auto pieces_of = [&](std::int64_t first, std::int64_t count) {
    json sizes = json::array();
    for (std::int64_t i = 0; i < count; ++i) sizes.push_back(1);
    json targets = device.post("/ink-backup/uploads", {{"sizes", sizes}}).json();
    json pieces = json::array();
    for (std::int64_t i = 0; i < count; ++i) {
      std::string url = targets[i]["url"];
      EXPECT_EQ(service.request("PUT", url.substr(service.base_url().size()), "x").status, 200);
      pieces.push_back({{"id", targets[i]["id"]},
                        {"origin", "run-a"},
                        {"from", first + i},
                        {"through", first + i + 1},
                        {"size", 1}});
    }
    return pieces;
  };
  json first = pieces_of(0, 1000);
  json over = first;
  over.push_back(pieces_of(1000, 1)[0]);
  EXPECT_EQ(commit(over).status, 400) << "the cap stays";
  ASSERT_EQ(commit(first).status, 200);
  HttpResponse second = commit(pieces_of(1000, 5));
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(second.json()["have"], (json{{"run-a", 1005}}));
}

TEST_F(InkBackup, ARunHeldInManySmallPiecesIsAskedForAgain) {
  for (std::int64_t from = 0; from < 170; from += 10) {
    ASSERT_EQ(commit(json::array({upload({"run-a", from, from + 10})})).status, 200);
  }
  json asked = state();
  EXPECT_EQ(asked, (json{{"have", {{"run-a", 170}}}, {"compact_from", {{"run-a", 0}}}}));

  // A device that holds less re-sends what it has: that falls short and changes nothing.
  HttpResponse short_resend = commit(json::array({upload({"run-a", 0, 100})}));
  EXPECT_EQ(short_resend.status, 200);
  EXPECT_EQ(short_resend.json(), asked);

  HttpResponse resent = commit(json::array({upload({"run-a", 0, 175})}));
  ASSERT_EQ(resent.status, 200) << resent.body;
  EXPECT_EQ(resent.json(), (json{{"have", {{"run-a", 175}}}}));
  json pieces = device.get("/ink-backup?restore=true").json()["pieces"];
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0]["from"], 0);
  EXPECT_EQ(pieces[0]["through"], 175);
}

}  // namespace
}  // namespace trovek::service::testing
