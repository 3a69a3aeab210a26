#pragma once
// Reading the account's records as the JSON the API answers with. The database writes the
// JSON text itself, so lists and feed pages are joined as text without building a JSON tree
// per record.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/store.hpp"

namespace trovek::service {

using nlohmann::json;

// Record kinds of the change log.
namespace kind {
inline constexpr const char* space = "space";
inline constexpr const char* note = "note";
inline constexpr const char* folder = "folder";
inline constexpr const char* document = "document";
inline constexpr const char* annotation = "annotation";
inline constexpr const char* calendar = "calendar";
}  // namespace kind

// The JSON of each record, from its table under the alias in parentheses, in each dialect:
// TROVEK_RECORD_SQL(TROVEK_NOTE_JSON, " FROM notes n …") makes the statement's DialectSql.
#define TROVEK_RECORD_SQL(json_sql, rest) \
  DialectSql { "SELECT " json_sql##_SQLITE rest, "SELECT " json_sql##_POSTGRESQL rest }

#define TROVEK_SPACE_JSON_SQLITE /* spaces (s) */                                           \
  "json_set(s.body, '$.id', s.id, '$.position', s.position, '$.created_at', s.created_at, " \
  "'$.updated_at', s.updated_at)"
#define TROVEK_SPACE_JSON_POSTGRESQL /* spaces (s) */                                       \
  "(s.body::jsonb || jsonb_build_object('id', s.id, 'position', s.position, 'created_at', " \
  "s.created_at, 'updated_at', s.updated_at))::text"

#define TROVEK_NOTE_FIELDS(inked)                                                    \
  "'id', n.id, 'space_id', n.space_id, 'folder_id', n.folder_id, 'title', n.title, " \
  "'content', n.content, 'page_count', n.page_count, 'inked', " inked                \
  ", "                                                                               \
  "'created_at', n.created_at, 'updated_at', n.updated_at, 'revision', n.revision, " \
  "'text_by', n.text_by"
#define TROVEK_NOTE_JSON_SQLITE /* notes (n) */ \
  "json_object(" TROVEK_NOTE_FIELDS("json(iif(n.inked, 'true', 'false'))") ")"
#define TROVEK_NOTE_JSON_POSTGRESQL /* notes (n) */ \
  "json_build_object(" TROVEK_NOTE_FIELDS("n.inked <> 0") ")::text"

#define TROVEK_FOLDER_FIELDS                                                       \
  "'id', f.id, 'space_id', f.space_id, 'parent_id', f.parent_id, 'name', f.name, " \
  "'created_at', f.created_at, 'updated_at', f.updated_at"
#define TROVEK_FOLDER_JSON_SQLITE /* folders (f) */ "json_object(" TROVEK_FOLDER_FIELDS ")"
#define TROVEK_FOLDER_JSON_POSTGRESQL /* folders (f) */ \
  "json_build_object(" TROVEK_FOLDER_FIELDS ")::text"

#define TROVEK_DOCUMENT_FIELDS(has_thumbnail)                                      \
  "'id', d.id, 'space_id', d.space_id, 'folder_id', d.folder_id, 'name', d.name, " \
  "'type', d.type, 'size', d.size, 'content_type', d.content_type, "               \
  "'has_thumbnail', " has_thumbnail ", 'created_at', d.created_at, 'updated_at', d.updated_at"
#define TROVEK_DOCUMENT_JSON_SQLITE /* documents (d) */ \
  "json_object(" TROVEK_DOCUMENT_FIELDS("json(iif(d.has_thumbnail, 'true', 'false'))") ")"
#define TROVEK_DOCUMENT_JSON_POSTGRESQL /* documents (d) */ \
  "json_build_object(" TROVEK_DOCUMENT_FIELDS("d.has_thumbnail <> 0") ")::text"

#define TROVEK_ANNOTATION_FIELDS                                                 \
  "'id', a.id, 'document_id', a.document_id, 'page', a.page, 'quote', a.quote, " \
  "'prefix', a.prefix, 'suffix', a.suffix, 'start_offset', a.start_offset, "     \
  "'end_offset', a.end_offset, 'text', a.text, 'created_at', a.created_at, "     \
  "'updated_at', a.updated_at"
#define TROVEK_ANNOTATION_JSON_SQLITE /* annotations (a) */ \
  "json_object(" TROVEK_ANNOTATION_FIELDS ")"
#define TROVEK_ANNOTATION_JSON_POSTGRESQL /* annotations (a) */ \
  "json_build_object(" TROVEK_ANNOTATION_FIELDS ")::text"

#define TROVEK_CALENDAR_EVENT_FIELDS(all_day, alerts)                                        \
  "'id', e.id, 'title', e.title, 'date', e.date, 'start', e.start_time, 'end', e.end_time, " \
  "'all_day', " all_day ", 'rrule', e.rrule, 'alerts', " alerts                              \
  ", 'tz', e.tz, "                                                                           \
  "'notes', e.notes, 'created_at', e.created_at, 'updated_at', e.updated_at"
#define TROVEK_CALENDAR_EVENT_JSON_SQLITE /* calendar_events (e) */                    \
  "json_object(" TROVEK_CALENDAR_EVENT_FIELDS("json(iif(e.all_day, 'true', 'false'))", \
                                              "json(e.alerts)") ")"
#define TROVEK_CALENDAR_EVENT_JSON_POSTGRESQL /* calendar_events (e) */ \
  "json_build_object(" TROVEK_CALENDAR_EVENT_FIELDS("e.all_day <> 0", "e.alerts::json") ")::text"

// Each returns the record when it exists and belongs to the account.
std::optional<json> find_space(Connection& c, const std::string& account, const std::string& id);
std::optional<json> find_note(Connection& c, const std::string& account, const std::string& id);
std::optional<json> find_folder(Connection& c, const std::string& account, const std::string& id);
std::optional<json> find_document(Connection& c, const std::string& account, const std::string& id);
std::optional<json> find_annotation(Connection& c, const std::string& account,
                                    const std::string& id);

// Lists as JSON array text. The account's Spaces come in display order: by position (those
// without last), then created_at. The others list what the account's record of that id holds
// (ids are unique per account only: another account may hold a parent of the same id).
std::string list_spaces(Connection& c, const std::string& account);
std::string list_notes(Connection& c, const std::string& account, const std::string& space_id);
// `expression` is in the connection's search syntax (see search_expression).
std::string search_notes(Connection& c, const std::string& account, const std::string& space_id,
                         const std::string& expression);
std::string list_folders(Connection& c, const std::string& account, const std::string& space_id);
std::string list_documents(Connection& c, const std::string& account, const std::string& space_id);
std::string list_annotations(Connection& c, const std::string& account,
                             const std::string& document_id);

// Appends each row's first column (JSON text) to `out` as array members, comma-separated.
void append_json_rows(Query& q, std::string& out);

}  // namespace trovek::service
