/*
 * Keeps each account's change log and builds the /sync/changes pages from it. The two writers
 * upsert a single row per account, kind and record, each time with a fresh seq, and a deletion
 * also stores its tombstone JSON. feed_page first walks the log after the cursor to fix the page's
 * range and gather tombstones by kind. It then joins each kind's table to fetch the live records
 * in that same range. purge_tombstones raises each account's feed_horizon before it deletes the
 * old tombstones, which lets feed_page refuse cursors that would miss a deletion.
 */
#include "store/feed.hpp"

#include <map>
#include <string_view>

#include "store/records.hpp"

namespace trovek::service {

namespace {

// The record's row of the log, replaced: its new row takes the next sequence number, which
// moves the record to the end of the feed.
constexpr DialectSql record_sql = {
    "INSERT OR REPLACE INTO changes (account_id, kind, record_id, tombstone, origin, changed_at)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    "INSERT INTO changes (account_id, kind, record_id, tombstone, origin, changed_at)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (account_id, kind, record_id) DO UPDATE"
    " SET seq = excluded.seq, tombstone = excluded.tombstone, origin = excluded.origin,"
    " changed_at = excluded.changed_at"};

}  // namespace

// Binds the tombstone as NULL, which is how feed_page and the live queries recognise a live
// record. The new row replaces any earlier one for the record, a tombstone included, so a
// recreated record is live again.
void record_change(Connection& c, const std::string& account, const char* kind,
                   const std::string& id, const std::string& origin, std::int64_t at_ms) {
  auto q = c.sql(record_sql);
  q->bind(1, account).bind(2, std::string_view(kind)).bind(3, id).bind_null(4);
  q->bind(5, origin).bind(6, at_ms);
  q->step();
}

void record_deletion(Connection& c, const std::string& account, const char* kind,
                     const std::string& id, const nlohmann::json& tombstone,
                     const std::string& origin, std::int64_t at_ms) {
  auto q = c.sql(record_sql);
  // dump() stores compact JSON text, which feed_page copies into the deleted list as it is.
  q->bind(1, account).bind(2, std::string_view(kind)).bind(3, id).bind(4, tombstone.dump());
  q->bind(5, origin).bind(6, at_ms);
  q->step();
}

namespace {

// In SQLite, sqlite_sequence holds the largest seq that AUTOINCREMENT has handed out. In
// PostgreSQL, last_value is null before the first nextval, hence the coalesce. With no row at all,
// the result is 0. The number covers all accounts, not only one.
std::int64_t newest_seq(Connection& c) {
  // The last number handed out, committed or not: a cursor beyond it was never given.
  auto q = c.sql(
      DialectSql{"SELECT seq FROM sqlite_sequence WHERE name = 'changes'",
                 "SELECT coalesce(last_value, 0) FROM pg_sequences"
                 " WHERE schemaname = current_schema() AND sequencename = 'changes_seq_seq'"});
  return q->step() == StepResult::Row ? q->column_int64(0) : 0;
}

// An account with no row reads as horizon 0.
std::int64_t horizon(Connection& c, const std::string& account) {
  auto q = c.sql("SELECT feed_horizon FROM accounts WHERE id = ?1");
  q->bind(1, account);
  return q->step() == StepResult::Row ? q->column_int64(0) : 0;
}

// Where each kind's records and tombstones go in a page, and the query for the kind's live
// records in a range of the log (account, after, up to).
struct Lists {
  const char* kind;
  const char* live;
  const char* deleted;
  DialectSql sql;
};

// The clause handed to TROVEK_RECORD_SQL joins on both id and account_id because ids are unique
// only per account. It keeps rows with seq in (?2, ?3] and no tombstone, in log order. kind_name
// is compared with changes.kind, so it has to equal the kind that writers record for that table.
#define LIVE_SQL(json_sql, table, alias, kind_name)                           \
  TROVEK_RECORD_SQL(json_sql,                                                 \
                    " FROM changes c JOIN " table " " alias " ON " alias      \
                    ".id = c.record_id AND " alias                            \
                    ".account_id = c.account_id"                              \
                    " WHERE c.account_id = ?1 AND c.seq > ?2 AND c.seq <= ?3" \
                    " AND c.kind = '" kind_name "' AND c.tombstone IS NULL ORDER BY c.seq")

// Sets the order of the lists in every page. Each kind adds a live list and a deleted list, and
// both are written even when empty.
const Lists all_lists[] = {
    {kind::space, "spaces", "deleted_spaces", LIVE_SQL(TROVEK_SPACE_JSON, "spaces", "s", "space")},
    {kind::note, "notes", "deleted_notes", LIVE_SQL(TROVEK_NOTE_JSON, "notes", "n", "note")},
    {kind::folder, "folders", "deleted_folders",
     LIVE_SQL(TROVEK_FOLDER_JSON, "folders", "f", "folder")},
    {kind::document, "documents", "deleted_documents",
     LIVE_SQL(TROVEK_DOCUMENT_JSON, "documents", "d", "document")},
    {kind::annotation, "annotations", "deleted_annotations",
     LIVE_SQL(TROVEK_ANNOTATION_JSON, "annotations", "a", "annotation")},
    {kind::calendar, "calendar_events", "deleted_calendar_events",
     LIVE_SQL(TROVEK_CALENDAR_EVENT_JSON, "calendar_events", "e", "calendar")},
};

}  // namespace

std::optional<std::string> feed_page(Connection& c, const std::string& account, std::int64_t since,
                                     std::size_t limit) {
  // Cursor 0 is always accepted as a fresh start. A cursor below the horizon may have skipped a
  // purged tombstone, and one above the newest seq was never issued. Both return nothing. With
  // horizon 40, since 39 is refused and since 40 is accepted.
  if (since != 0 && (since < horizon(c, account) || since > newest_seq(c))) return std::nullopt;

  // The page's range of the log, and its tombstones by kind.
  std::int64_t cursor = since;
  bool more = false;
  std::map<std::string, std::string, std::less<>> tombstones;
  {
    auto q = c.sql(
        "SELECT seq, kind, tombstone FROM changes WHERE account_id = ?1 AND seq > ?2"
        " ORDER BY seq LIMIT ?3");
    // Asks for limit + 1 rows; the extra row only shows there is more and is not taken. With limit
    // 100 and 101 rows, cursor ends at the 100th seq and more is true. With limit 0, any row just
    // sets more.
    q->bind(1, account).bind(2, since).bind(3, static_cast<std::int64_t>(limit + 1));
    std::size_t taken = 0;
    while (q->step() == StepResult::Row) {
      if (taken++ == limit) {
        more = true;
        break;
      }
      cursor = q->column_int64(0);
      // Live rows only move the cursor; their bodies come from the per-kind queries below.
      // Tombstones are joined with commas into ready-made JSON array text for each kind.
      if (q->is_null(2)) continue;
      std::string& list = tombstones[q->column_text(1)];
      if (!list.empty()) list.push_back(',');
      list += q->column_text(2);
    }
  }

  std::string page =
      "{\"cursor\":" + std::to_string(cursor) + ",\"more\":" + (more ? "true" : "false");
  for (const Lists& lists : all_lists) {
    page += ",\"" + std::string(lists.live) + "\":[";
    // When no row was taken, the range (since, cursor] is empty and the queries are skipped.
    // Otherwise each query covers the same stretch of the log that the tombstones came from.
    if (cursor > since) {
      auto q = c.sql(lists.sql);
      q->bind(1, account).bind(2, since).bind(3, cursor);
      append_json_rows(q, page);
    }
    page += "],\"" + std::string(lists.deleted) + "\":[";
    // A kind with no tombstones in range leaves its deleted list empty.
    if (auto it = tombstones.find(lists.kind); it != tombstones.end()) page += it->second;
    page += "]";
  }
  page += "}";
  return page;
}

// The order matters. First each account's feed_horizon rises to the largest seq among the
// tombstones about to go; the CASE means it is never lowered. Then those tombstones are deleted,
// and deleting first would leave no seq to raise it to. For example, with old tombstones at seq 12
// and 30 and horizon 20, the horizon becomes 30.
std::int64_t purge_tombstones(Connection& c, std::int64_t cutoff_ms) {
  {
    auto q = c.sql(
        "UPDATE accounts SET feed_horizon"
        " = CASE WHEN old.seq > feed_horizon THEN old.seq ELSE feed_horizon END"
        " FROM (SELECT account_id, max(seq) AS seq FROM changes"
        "       WHERE tombstone IS NOT NULL AND changed_at < ?1 GROUP BY account_id) AS old"
        " WHERE accounts.id = old.account_id");
    q->bind(1, cutoff_ms);
    q->step();
  }
  auto q = c.sql("DELETE FROM changes WHERE tombstone IS NOT NULL AND changed_at < ?1");
  q->bind(1, cutoff_ms);
  q->step();
  // Read right after the DELETE, so the count refers to that statement.
  return c.changes();
}

std::int64_t newest_change_ms(Connection& c) {
  // SQLite's writes are serialised and stamped in order, so its last row is also the newest;
  // instances sharing PostgreSQL stamp with clocks of their own.
  auto q = c.sql(DialectSql{"SELECT changed_at FROM changes ORDER BY seq DESC LIMIT 1",
                            "SELECT max(changed_at) FROM changes HAVING count(*) > 0"});
  // In PostgreSQL, max over an empty table would give a single NULL row. HAVING count(*) > 0 turns
  // that into no row, so both dialects reach the 0 fallback.
  return q->step() == StepResult::Row ? q->column_int64(0) : 0;
}

}  // namespace trovek::service
