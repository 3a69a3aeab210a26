// Notes: list (with search) by Space, read, create, patch (text with conflict check, folder,
// ink flag, page count) and delete.

#include "api/body.hpp"
#include "api/lookups.hpp"
#include "api/routes.hpp"
#include "domain/note_text.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

// Reads the note's internal `seq`, which keys its row in `notes_text`. It steps without checking
// for a row, so callers first confirm the note with `require_note`.
std::int64_t note_seq(Connection& c, const std::string& account, const std::string& id) {
  auto q = c.sql("SELECT seq FROM notes WHERE id = ?1 AND account_id = ?2");
  q->bind(1, id).bind(2, account);
  q->step();
  return q->column_int64(0);
}

// Replaces the note's search row: the old one is deleted, then a new one is inserted. The body is
// indexed as `plain_text(content)` rather than the raw content.
void index_text(Connection& c, std::int64_t seq, const std::string& title,
                const std::string& content) {
  {
    auto q = c.sql("DELETE FROM notes_text WHERE rowid = ?1");
    q->bind(1, seq);
    q->step();
  }
  auto q = c.sql("INSERT INTO notes_text (rowid, title, body) VALUES (?1, ?2, ?3)");
  q->bind(1, seq).bind(2, title).bind(3, plain_text(content));
  q->step();
}

// Removes the note's search row by the same `seq` key that `index_text` uses.
void drop_text(Connection& c, std::int64_t seq) {
  auto q = c.sql("DELETE FROM notes_text WHERE rowid = ?1");
  q->bind(1, seq);
  q->step();
}

Response list(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string* space_id = request.query_value("space_id");
  if (space_id == nullptr || !is_uuid(*space_id)) throw ApiError(400, "`space_id` must be a UUID");
  const std::string* search = request.query_value("search");
  std::optional<std::string> expression;
  // A blank or whitespace-only search falls back to the plain list.
  if (search != nullptr && !trim(*search).empty()) {
    expression =
        search_expression(*search, ctx.store.dialect() == Dialect::sqlite ? SearchSyntax::fts5
                                                                          : SearchSyntax::tsquery);
    // When `search_expression` yields nothing to search for, the answer is an empty array. The
    // Space is not checked and the store is not read.
    if (!expression) return Response::json_text("[]");
  }
  return Response::json_text(ctx.store.read([&](Connection& c) {
    require_space(c, caller.account_id, *space_id);
    return expression ? search_notes(c, caller.account_id, *space_id, *expression)
                      : list_notes(c, caller.account_id, *space_id);
  }));
}

Response get(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  return Response::json(
      ctx.store.read([&](Connection& c) { return require_note(c, caller.account_id, id); }));
}

Response create(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  json body = object_body(request);
  std::string id = client_id(body);
  std::string space_id = uuid_field(body, "space_id");
  auto folder_id = nullable_uuid(body, "folder_id");
  std::string title = nullable_text(body, "title").value_or("");
  std::string content = nullable_text(body, "content").value_or("");
  // `page_count` defaults to 2; any value below 1 answers 400.
  std::int64_t page_count = nullable_integer(body, "page_count").value_or(2);
  if (page_count < 1) throw ApiError(400, "`page_count` must be at least 1");
  std::string text_by = writer_kind(request);

  unsigned status = 201;
  json note = ctx.write(caller, origin_of(request, body), [&](Write& w) {
    // A retried create with an existing id returns the stored note with 200, unchanged.
    if (auto existing = find_note(w.c, w.account, id)) {
      status = 200;
      return std::move(*existing);
    }
    require_space(w.c, w.account, space_id);
    require_folder_in_space(w.c, w.account, folder_id, space_id);
    // `?8` fills both `created_at` and `updated_at`, and `revision` starts at 1. `RETURNING seq`
    // supplies the key for the search row.
    auto q = w.c.sql(
        "INSERT INTO notes (id, account_id, space_id, folder_id, title, content, page_count,"
        " created_at, updated_at, revision, text_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, "
        "1, ?9) RETURNING seq");
    q->bind(1, id).bind(2, w.account).bind(3, space_id);
    folder_id ? q->bind(4, *folder_id) : q->bind_null(4);
    q->bind(5, title).bind(6, content).bind(7, page_count).bind(8, w.at).bind(9, text_by);
    q->step();
    index_text(w.c, q->column_int64(0), title, content);
    w.changed(kind::note, id);
    json created = require_note(w.c, w.account, id);
    w.announce({{"type", "note"}, {"event", "created"}, {"space_id", space_id}, {"note", created}});
    return created;
  });
  return Response::json(note, status);
}

Response patch(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  json body = object_body(request);
  auto title = nullable_text(body, "title");
  auto content = nullable_text(body, "content");
  auto base_revision = nullable_integer(body, "base_revision");
  bool moves = has(body, "folder_id");
  auto folder_id = nullable_uuid(body, "folder_id");
  std::optional<bool> inked;
  if (has(body, "inked")) inked = bool_field(body, "inked");
  auto page_count = nullable_integer(body, "page_count");
  if (page_count && *page_count < 1) throw ApiError(400, "`page_count` must be at least 1");
  at_field(body);
  std::string text_by = writer_kind(request);
  std::string origin = origin_of(request, body);

  json answer = ctx.write(caller, origin, [&](Write& w) {
    json note = require_note(w.c, w.account, id);
    json fields = json::object();
    // Text counts as changed only when a sent title or content differs from the stored value.
    // Resending the same text bumps no revision.
    bool text_changed =
        (title && *title != note["title"]) || (content && *content != note["content"]);
    if (text_changed) {
      // While a page holds the note's edit lease, only that page changes its text.
      auto holder = ctx.leases.holder(w.c, w.account, id);
      // Another page holding the lease answers 409. No holder, or a holder with this same origin,
      // lets the edit through.
      if (holder && *holder != origin) throw ApiError(409, "Note is being edited elsewhere");
      std::int64_t stored = note["revision"].get<std::int64_t>();
      // Example: base 3 against stored 5 answers 422 and reports revision 5. Base 5 writes
      // revision 6. Without `base_revision` there is no check.
      if (base_revision && *base_revision < stored) {
        throw ApiError(422,
                       "This note changed since revision " + std::to_string(*base_revision) +
                           "; it is now at revision " + std::to_string(stored) + ".",
                       {{"revision", stored}});
      }
      if (title) fields["title"] = *title;
      if (content) fields["content"] = *content;
      fields["revision"] = stored + 1;
      fields["updated_at"] = w.at;
      fields["text_by"] = text_by;
    }
    // Compared as JSON, so null against a stored null counts as no move.
    if (moves && json(folder_id ? json(*folder_id) : json(nullptr)) != note["folder_id"]) {
      require_folder_in_space(w.c, w.account, folder_id,
                              note["space_id"].get_ref<const std::string&>());
      fields["folder_id"] = folder_id ? json(*folder_id) : json(nullptr);
    }
    // The ink flag and page count enter `fields` only when they differ from the stored values.
    if (inked && *inked != note["inked"].get<bool>()) fields["inked"] = *inked;
    if (page_count && *page_count != note["page_count"]) fields["page_count"] = *page_count;
    // Nothing differs: the stored note is returned without a write, a revision bump or an
    // announcement.
    if (fields.empty()) return note;

    // `fields` is merged into the note, and the whole row is rewritten from the merged record.
    note.update(fields);
    auto q = w.c.sql(
        "UPDATE notes SET title = ?2, content = ?3, folder_id = ?4, inked = ?5, page_count = ?6,"
        " updated_at = ?7, revision = ?8, text_by = ?9 WHERE id = ?1 AND account_id = ?10");
    q->bind(1, id)
        .bind(2, note["title"].get<std::string>())
        .bind(3, note["content"].get<std::string>());
    note["folder_id"].is_null() ? q->bind_null(4)
                                : q->bind(4, note["folder_id"].get<std::string>());
    q->bind(5, std::int64_t{note["inked"].get<bool>() ? 1 : 0});
    q->bind(6, note["page_count"].get<std::int64_t>())
        .bind(7, note["updated_at"].get<std::string>());
    q->bind(8, note["revision"].get<std::int64_t>()).bind(9, note["text_by"].get<std::string>());
    q->bind(10, w.account);
    q->step();
    // The search row is rebuilt only when the title or content changed.
    if (text_changed) {
      index_text(w.c, note_seq(w.c, w.account, id), note["title"].get<std::string>(),
                 note["content"].get<std::string>());
    }
    w.changed(kind::note, id);
    w.announce({{"type", "note"},
                {"event", "updated"},
                {"space_id", note["space_id"]},
                {"id", id},
                {"fields", fields}});
    return note;
  });
  return Response::json(answer);
}

Response remove(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  ctx.write(caller, origin_of(request, json()), [&](Write& w) {
    json note = require_note(w.c, w.account, id);
    // `seq` is read before the delete, because after it there is no row to find it by, and
    // `drop_text` needs it.
    std::int64_t seq = note_seq(w.c, w.account, id);
    auto q = w.c.sql("DELETE FROM notes WHERE seq = ?1");
    q->bind(1, seq);
    q->step();
    drop_text(w.c, seq);
    w.deleted(kind::note, id, {{"id", id}, {"space_id", note["space_id"]}});
    w.announce(
        {{"type", "note"}, {"event", "deleted"}, {"space_id", note["space_id"]}, {"id", id}});
    return true;
  });
  return Response::no_content();
}

}  // namespace

void add_note_routes(Router& router, ApiContext& ctx) {
  router.add("GET", "/notes", [&ctx](Request& r) { return list(ctx, r); });
  router.add("POST", "/notes", [&ctx](Request& r) { return create(ctx, r); });
  router.add("GET", "/notes/{}", [&ctx](Request& r) { return get(ctx, r); });
  router.add("PATCH", "/notes/{}", [&ctx](Request& r) { return patch(ctx, r); });
  router.add("DELETE", "/notes/{}", [&ctx](Request& r) { return remove(ctx, r); });
}

}  // namespace trovek::service
