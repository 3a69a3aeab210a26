#include "store/records.hpp"

namespace trovek::service {

namespace {

using sqlite::StepResult;

json text_or_null(sqlite::Statement& s, int column) {
  return s.is_null(column) ? json(nullptr) : json(s.column_text(column));
}

json int_or_null(sqlite::Statement& s, int column) {
  return s.is_null(column) ? json(nullptr) : json(s.column_int64(column));
}

// Column lists and readers; each query below selects exactly these columns first.
#define SPACE_COLUMNS "id, body, position, created_at, updated_at"
json space_row(sqlite::Statement& s) {
  json record = json::parse(s.column_text(1));
  record["id"] = s.column_text(0);
  record["position"] = int_or_null(s, 2);
  record["created_at"] = s.column_text(3);
  record["updated_at"] = s.column_text(4);
  return record;
}

#define NOTE_COLUMNS                                                                         \
  "n.id, n.space_id, n.folder_id, n.title, n.content, n.page_count, n.inked, n.created_at, " \
  "n.updated_at, n.revision, n.text_by"
json note_row(sqlite::Statement& s) {
  return {{"id", s.column_text(0)},          {"space_id", s.column_text(1)},
          {"folder_id", text_or_null(s, 2)}, {"title", s.column_text(3)},
          {"content", s.column_text(4)},     {"page_count", s.column_int64(5)},
          {"inked", s.column_int64(6) != 0}, {"created_at", s.column_text(7)},
          {"updated_at", s.column_text(8)},  {"revision", s.column_int64(9)},
          {"text_by", s.column_text(10)}};
}

#define FOLDER_COLUMNS "id, space_id, parent_id, name, created_at, updated_at"
json folder_row(sqlite::Statement& s) {
  return {{"id", s.column_text(0)},          {"space_id", s.column_text(1)},
          {"parent_id", text_or_null(s, 2)}, {"name", s.column_text(3)},
          {"created_at", s.column_text(4)},  {"updated_at", s.column_text(5)}};
}

#define DOCUMENT_COLUMNS \
  "id, space_id, folder_id, name, type, size, content_type, has_thumbnail, created_at, updated_at"
json document_row(sqlite::Statement& s) {
  return {{"id", s.column_text(0)},
          {"space_id", s.column_text(1)},
          {"folder_id", text_or_null(s, 2)},
          {"name", s.column_text(3)},
          {"type", s.column_text(4)},
          {"size", s.column_int64(5)},
          {"content_type", text_or_null(s, 6)},
          {"has_thumbnail", s.column_int64(7) != 0},
          {"created_at", s.column_text(8)},
          {"updated_at", s.column_text(9)}};
}

#define ANNOTATION_COLUMNS                                                                     \
  "id, document_id, page, quote, prefix, suffix, start_offset, end_offset, text, created_at, " \
  "updated_at"
json annotation_row(sqlite::Statement& s) {
  return {{"id", s.column_text(0)},
          {"document_id", s.column_text(1)},
          {"page", int_or_null(s, 2)},
          {"quote", text_or_null(s, 3)},
          {"prefix", text_or_null(s, 4)},
          {"suffix", text_or_null(s, 5)},
          {"start_offset", int_or_null(s, 6)},
          {"end_offset", int_or_null(s, 7)},
          {"text", s.column_text(8)},
          {"created_at", s.column_text(9)},
          {"updated_at", s.column_text(10)}};
}

std::optional<json> find_one(Query q, const std::string& id, const std::string& account,
                             json (*row)(sqlite::Statement&)) {
  q->bind(1, id).bind(2, account);
  if (q->step() != StepResult::Row) return std::nullopt;
  return row(*q);
}

json collect(Query q, json (*row)(sqlite::Statement&)) {
  json list = json::array();
  while (q->step() == StepResult::Row) list.push_back(row(*q));
  return list;
}

}  // namespace

std::optional<json> find_space(Connection& c, const std::string& account, const std::string& id) {
  return find_one(c.sql("SELECT " SPACE_COLUMNS " FROM spaces WHERE id = ?1 AND account_id = ?2"),
                  id, account, space_row);
}

std::optional<json> find_note(Connection& c, const std::string& account, const std::string& id) {
  return find_one(
      c.sql("SELECT " NOTE_COLUMNS " FROM notes n WHERE n.id = ?1 AND n.account_id = ?2"), id,
      account, note_row);
}

std::optional<json> find_folder(Connection& c, const std::string& account, const std::string& id) {
  return find_one(c.sql("SELECT " FOLDER_COLUMNS " FROM folders WHERE id = ?1 AND account_id = ?2"),
                  id, account, folder_row);
}

std::optional<json> find_document(Connection& c, const std::string& account,
                                  const std::string& id) {
  return find_one(
      c.sql("SELECT " DOCUMENT_COLUMNS " FROM documents WHERE id = ?1 AND account_id = ?2"), id,
      account, document_row);
}

std::optional<json> find_annotation(Connection& c, const std::string& account,
                                    const std::string& id) {
  return find_one(
      c.sql("SELECT " ANNOTATION_COLUMNS " FROM annotations WHERE id = ?1 AND account_id = ?2"), id,
      account, annotation_row);
}

json list_spaces(Connection& c, const std::string& account) {
  auto q = c.sql("SELECT " SPACE_COLUMNS
                 " FROM spaces WHERE account_id = ?1"
                 " ORDER BY position IS NULL, position, created_at, id");
  q->bind(1, account);
  return collect(std::move(q), space_row);
}

json list_notes(Connection& c, const std::string& space_id) {
  auto q = c.sql("SELECT " NOTE_COLUMNS
                 " FROM notes n WHERE n.space_id = ?1 ORDER BY n.updated_at DESC, n.id");
  q->bind(1, space_id);
  return collect(std::move(q), note_row);
}

json search_notes(Connection& c, const std::string& space_id, const std::string& expression) {
  auto q = c.sql("SELECT " NOTE_COLUMNS
                 " FROM notes_text t JOIN notes n ON n.seq = t.rowid"
                 " WHERE notes_text MATCH ?1 AND n.space_id = ?2 ORDER BY t.rank");
  q->bind(1, expression).bind(2, space_id);
  return collect(std::move(q), note_row);
}

json list_folders(Connection& c, const std::string& space_id) {
  auto q = c.sql("SELECT " FOLDER_COLUMNS " FROM folders WHERE space_id = ?1 ORDER BY name, id");
  q->bind(1, space_id);
  return collect(std::move(q), folder_row);
}

json list_documents(Connection& c, const std::string& space_id) {
  auto q = c.sql("SELECT " DOCUMENT_COLUMNS
                 " FROM documents WHERE space_id = ?1 ORDER BY updated_at DESC, id");
  q->bind(1, space_id);
  return collect(std::move(q), document_row);
}

json list_annotations(Connection& c, const std::string& document_id) {
  auto q = c.sql("SELECT " ANNOTATION_COLUMNS
                 " FROM annotations WHERE document_id = ?1 ORDER BY created_at, id");
  q->bind(1, document_id);
  return collect(std::move(q), annotation_row);
}

bool owned_elsewhere(Connection& c, const char* kind, const std::string& account,
                     const std::string& id) {
  // One statement per table: table names cannot be bound.
  auto q =
      std::string_view(kind) == kind::space  ? c.sql("SELECT account_id FROM spaces WHERE id = ?1")
      : std::string_view(kind) == kind::note ? c.sql("SELECT account_id FROM notes WHERE id = ?1")
      : std::string_view(kind) == kind::folder
          ? c.sql("SELECT account_id FROM folders WHERE id = ?1")
      : std::string_view(kind) == kind::document
          ? c.sql("SELECT account_id FROM documents WHERE id = ?1")
          : c.sql("SELECT account_id FROM annotations WHERE id = ?1");
  q->bind(1, id);
  return q->step() == StepResult::Row && q->column_text(0) != account;
}

}  // namespace trovek::service
