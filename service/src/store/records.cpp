/*
 * Reads one account's records from the store as JSON text. Each query has SQL build every row's
 * JSON in column 0, so the finders parse one row into a json and the listers splice rows into a
 * JSON array string without parsing. Every query filters on account_id, so a record owned by
 * another account answers as not found or is left out of a list. search_notes gives separate
 * SQLite and PostgreSQL text because their full-text search differs.
 */
#include "store/records.hpp"

namespace trovek::service {

// Appends each remaining row's column-0 JSON with a comma only between elements. It counts as
// first when out is empty or ends with '[', so rows can be added to an open array: out "[" with
// rows {"a":1} and {"b":2} gives "[{"a":1},{"b":2}". Closing the array is left to the caller.
void append_json_rows(Query& q, std::string& out) {
  bool first = out.empty() || out.back() == '[';
  while (q->step() == StepResult::Row) {
    if (!first) out.push_back(',');
    first = false;
    out += q->column_text(0);
  }
}

namespace {

// The query text must use ?1 for the id and ?2 for the account. Only the first row is read, and no
// row gives nullopt.
std::optional<json> find_one(Query q, const std::string& id, const std::string& account) {
  q->bind(1, id).bind(2, account);
  if (q->step() != StepResult::Row) return std::nullopt;
  return json::parse(q->column_text(0));
}

// A query with no rows yields "[]".
std::string collect(Query q) {
  std::string out = "[";
  append_json_rows(q, out);
  out.push_back(']');
  return out;
}

}  // namespace

std::optional<json> find_space(Connection& c, const std::string& account, const std::string& id) {
  return find_one(c.sql(TROVEK_RECORD_SQL(TROVEK_SPACE_JSON,
                                          " FROM spaces s WHERE s.id = ?1 AND s.account_id = ?2")),
                  id, account);
}

std::optional<json> find_note(Connection& c, const std::string& account, const std::string& id) {
  return find_one(c.sql(TROVEK_RECORD_SQL(TROVEK_NOTE_JSON,
                                          " FROM notes n WHERE n.id = ?1 AND n.account_id = ?2")),
                  id, account);
}

std::optional<json> find_folder(Connection& c, const std::string& account, const std::string& id) {
  return find_one(c.sql(TROVEK_RECORD_SQL(TROVEK_FOLDER_JSON,
                                          " FROM folders f WHERE f.id = ?1 AND f.account_id = ?2")),
                  id, account);
}

std::optional<json> find_document(Connection& c, const std::string& account,
                                  const std::string& id) {
  return find_one(
      c.sql(TROVEK_RECORD_SQL(TROVEK_DOCUMENT_JSON,
                              " FROM documents d WHERE d.id = ?1 AND d.account_id = ?2")),
      id, account);
}

std::optional<json> find_annotation(Connection& c, const std::string& account,
                                    const std::string& id) {
  return find_one(
      c.sql(TROVEK_RECORD_SQL(TROVEK_ANNOTATION_JSON,
                              " FROM annotations a WHERE a.id = ?1 AND a.account_id = ?2")),
      id, account);
}

// Spaces with a position come first, in position order, since IS NULL sorts false before true.
// Unpositioned spaces follow by creation time, and id breaks ties so the order is stable.
std::string list_spaces(Connection& c, const std::string& account) {
  auto q = c.sql(TROVEK_RECORD_SQL(TROVEK_SPACE_JSON,
                                   " FROM spaces s WHERE s.account_id = ?1"
                                   " ORDER BY s.position IS NULL, s.position, s.created_at, s.id"));
  q->bind(1, account);
  return collect(std::move(q));
}

// Most recently updated first, with id breaking ties.
std::string list_notes(Connection& c, const std::string& account, const std::string& space_id) {
  auto q = c.sql(TROVEK_RECORD_SQL(TROVEK_NOTE_JSON,
                                   " FROM notes n WHERE n.account_id = ?1 AND n.space_id = ?2"
                                   " ORDER BY n.updated_at DESC, n.id"));
  q->bind(1, account).bind(2, space_id);
  return collect(std::move(q));
}

// The expression goes to each engine's own query syntax unchanged: MATCH on SQLite, to_tsquery
// with the simple configuration on PostgreSQL. SQLite orders by its rank column; PostgreSQL orders
// by ts_rank descending, then by seq for ties.
std::string search_notes(Connection& c, const std::string& account, const std::string& space_id,
                         const std::string& expression) {
  auto q =
      c.sql(DialectSql{
          "SELECT " TROVEK_NOTE_JSON_SQLITE " FROM notes_text t JOIN notes n ON n.seq = t.rowid"
          " WHERE notes_text MATCH ?1 AND n.account_id = ?2 AND n.space_id = ?3 ORDER BY t.rank",
          "SELECT " TROVEK_NOTE_JSON_POSTGRESQL
          " FROM notes_text t JOIN notes n ON n.seq = t.rowid,"
          " to_tsquery('simple', trovek_fold(?1)) AS query"
          " WHERE t.words @@ query AND n.account_id = ?2 AND n.space_id = ?3"
          " ORDER BY ts_rank(t.words, query) DESC, n.seq"});
  // The binding order follows the placeholder numbers that both dialect texts share.
  q->bind(1, expression).bind(2, account).bind(3, space_id);
  return collect(std::move(q));
}

// Sorted by name, with id breaking ties between folders of the same name.
std::string list_folders(Connection& c, const std::string& account, const std::string& space_id) {
  auto q = c.sql(TROVEK_RECORD_SQL(TROVEK_FOLDER_JSON,
                                   " FROM folders f WHERE f.account_id = ?1 AND f.space_id = ?2"
                                   " ORDER BY f.name, f.id"));
  q->bind(1, account).bind(2, space_id);
  return collect(std::move(q));
}

std::string list_documents(Connection& c, const std::string& account, const std::string& space_id) {
  auto q = c.sql(TROVEK_RECORD_SQL(TROVEK_DOCUMENT_JSON,
                                   " FROM documents d WHERE d.account_id = ?1 AND d.space_id = ?2"
                                   " ORDER BY d.updated_at DESC, d.id"));
  q->bind(1, account).bind(2, space_id);
  return collect(std::move(q));
}

// One document's annotations in creation order, with id breaking ties.
std::string list_annotations(Connection& c, const std::string& account,
                             const std::string& document_id) {
  auto q =
      c.sql(TROVEK_RECORD_SQL(TROVEK_ANNOTATION_JSON,
                              " FROM annotations a WHERE a.account_id = ?1 AND a.document_id = ?2"
                              " ORDER BY a.created_at, a.id"));
  q->bind(1, account).bind(2, document_id);
  return collect(std::move(q));
}

}  // namespace trovek::service
