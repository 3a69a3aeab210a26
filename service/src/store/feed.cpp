#include "store/feed.hpp"

#include <string_view>

#include "store/records.hpp"

namespace trovek::service {

using sqlite::StepResult;

void record_change(Connection& c, const std::string& account, const char* kind,
                   const std::string& id, const std::string& origin, std::int64_t at_ms) {
  // REPLACE deletes the record's previous row, so the new row takes the next sequence number.
  auto q = c.sql(
      "INSERT OR REPLACE INTO changes (account_id, kind, record_id, tombstone, origin, changed_at)"
      " VALUES (?1, ?2, ?3, NULL, ?4, ?5)");
  q->bind(1, account).bind(2, std::string_view(kind)).bind(3, id).bind(4, origin).bind(5, at_ms);
  q->step();
}

void record_deletion(Connection& c, const std::string& account, const char* kind,
                     const std::string& id, const nlohmann::json& tombstone,
                     const std::string& origin, std::int64_t at_ms) {
  auto q = c.sql(
      "INSERT OR REPLACE INTO changes (account_id, kind, record_id, tombstone, origin, changed_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  q->bind(1, account).bind(2, std::string_view(kind)).bind(3, id).bind(4, tombstone.dump());
  q->bind(5, origin).bind(6, at_ms);
  q->step();
}

namespace {

std::int64_t newest_seq(Connection& c) {
  auto q = c.sql("SELECT seq FROM sqlite_sequence WHERE name = 'changes'");
  return q->step() == StepResult::Row ? q->column_int64(0) : 0;
}

std::int64_t horizon(Connection& c, const std::string& account) {
  auto q = c.sql("SELECT feed_horizon FROM accounts WHERE id = ?1");
  q->bind(1, account);
  return q->step() == StepResult::Row ? q->column_int64(0) : 0;
}

// Where each kind's live records and tombstones go in the page.
struct Lists {
  const char* live;
  const char* deleted;
  std::optional<nlohmann::json> (*find)(Connection&, const std::string&, const std::string&);
};

const Lists* lists_of(std::string_view kind) {
  static const Lists space{"spaces", "deleted_spaces", find_space};
  static const Lists note{"notes", "deleted_notes", find_note};
  static const Lists folder{"folders", "deleted_folders", find_folder};
  static const Lists document{"documents", "deleted_documents", find_document};
  static const Lists annotation{"annotations", "deleted_annotations", find_annotation};
  if (kind == kind::space) return &space;
  if (kind == kind::note) return &note;
  if (kind == kind::folder) return &folder;
  if (kind == kind::document) return &document;
  if (kind == kind::annotation) return &annotation;
  return nullptr;
}

}  // namespace

std::optional<nlohmann::json> feed_page(Connection& c, const std::string& account,
                                        std::int64_t since, std::size_t limit) {
  if (since != 0 && (since < horizon(c, account) || since > newest_seq(c))) return std::nullopt;

  nlohmann::json page = {{"cursor", since},
                         {"more", false},
                         {"spaces", nlohmann::json::array()},
                         {"deleted_spaces", nlohmann::json::array()},
                         {"notes", nlohmann::json::array()},
                         {"deleted_notes", nlohmann::json::array()},
                         {"folders", nlohmann::json::array()},
                         {"deleted_folders", nlohmann::json::array()},
                         {"documents", nlohmann::json::array()},
                         {"deleted_documents", nlohmann::json::array()},
                         {"annotations", nlohmann::json::array()},
                         {"deleted_annotations", nlohmann::json::array()}};
  auto q = c.sql(
      "SELECT seq, kind, record_id, tombstone FROM changes"
      " WHERE account_id = ?1 AND seq > ?2 ORDER BY seq LIMIT ?3");
  q->bind(1, account).bind(2, since).bind(3, static_cast<std::int64_t>(limit + 1));
  std::size_t taken = 0;
  while (q->step() == StepResult::Row) {
    if (taken == limit) {
      page["more"] = true;
      break;
    }
    ++taken;
    page["cursor"] = q->column_int64(0);
    const Lists* lists = lists_of(q->column_text(1));
    if (lists == nullptr) continue;
    if (!q->is_null(3)) {
      page[lists->deleted].push_back(nlohmann::json::parse(q->column_text(3)));
    } else if (auto record = lists->find(c, account, q->column_text(2))) {
      page[lists->live].push_back(std::move(*record));
    }
  }
  return page;
}

std::int64_t purge_tombstones(Connection& c, std::int64_t cutoff_ms) {
  {
    auto q = c.sql(
        "UPDATE accounts SET feed_horizon = max(feed_horizon, old.seq)"
        " FROM (SELECT account_id, max(seq) AS seq FROM changes"
        "       WHERE tombstone IS NOT NULL AND changed_at < ?1 GROUP BY account_id) AS old"
        " WHERE accounts.id = old.account_id");
    q->bind(1, cutoff_ms);
    q->step();
  }
  auto q = c.sql("DELETE FROM changes WHERE tombstone IS NOT NULL AND changed_at < ?1");
  q->bind(1, cutoff_ms);
  q->step();
  return c.db().changes();
}

std::int64_t newest_change_ms(Connection& c) {
  // Writes are serialised and stamped in order, so the last row is also the newest.
  auto q = c.sql("SELECT changed_at FROM changes ORDER BY seq DESC LIMIT 1");
  return q->step() == StepResult::Row ? q->column_int64(0) : 0;
}

}  // namespace trovek::service
