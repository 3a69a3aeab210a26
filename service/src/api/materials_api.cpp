// Folders, documents and annotations of a Space. Documents enter by upload; here they are
// listed, moved and deleted.

#include "api/body.hpp"
#include "api/lookups.hpp"
#include "api/routes.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

// Binds the text at `index`, or SQL NULL when the optional is empty; used for the nullable text
// and id columns.
void bind_optional(const Query& q, int index, const std::optional<std::string>& value) {
  value ? q->bind(index, *value) : q->bind_null(index);
}

// GET /spaces/{space}/folders and /spaces/{space}/documents.
Response list_in_space(ApiContext& ctx, Request& request,
                       std::string (*list)(Connection&, const std::string&, const std::string&)) {
  // The Space is checked inside the same read, so an unknown or foreign Space answers 404 rather
  // than an empty list. `list` returns ready JSON text, which is sent unchanged.
  Caller caller = ctx.authenticate(request);
  const std::string& space_id = path_id(request, 0);
  return Response::json_text(ctx.store.read([&](Connection& c) {
    require_space(c, caller.account_id, space_id);
    return list(c, caller.account_id, space_id);
  }));
}

// ---- folders ----

Response create_folder(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& space_id = path_id(request, 0);
  json body = object_body(request);
  // The id comes from the client, so a retried POST finds the folder it already made.
  std::string id = client_id(body);
  std::string name = name_field(body);
  auto parent_id = nullable_uuid(body, "parent_id");
  std::string at = at_field(body);

  // Starts at 201 and becomes 200 when the id already exists. That existing folder is returned as
  // stored, without checking the Space, parent or name sent this time.
  unsigned status = 201;
  json answer = ctx.write(caller, origin_of(request, body), [&](Write& w) {
    if (auto existing = find_folder(w.c, w.account, id)) {
      status = 200;
      return std::move(*existing);
    }
    require_space(w.c, w.account, space_id);
    require_folder_in_space(w.c, w.account, parent_id, space_id);
    auto q = w.c.sql(
        "INSERT INTO folders (id, account_id, space_id, parent_id, name, created_at, updated_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    q->bind(1, id).bind(2, w.account).bind(3, space_id);
    bind_optional(q, 4, parent_id);
    // `created_at` takes the client's `at` when one was given, else the write's own time;
    // `updated_at` always takes the write's time.
    q->bind(5, name).bind(6, at.empty() ? w.at : at).bind(7, w.at);
    q->step();
    w.changed(kind::folder, id);
    // Read back after the insert, so the answer and the announcement carry the stored form of the
    // folder.
    json folder = require_folder(w.c, w.account, id);
    w.announce(
        {{"type", "folder"}, {"event", "created"}, {"space_id", space_id}, {"folder", folder}});
    return folder;
  });
  return Response::json(answer, status);
}

// Whether `candidate` is `folder` itself or lies inside it (both the account's).
bool inside(Connection& c, const std::string& account, const std::string& candidate,
            const std::string& folder) {
  // Walks up the parent links from `candidate`, one query per step. Example: with A holding B and
  // B holding C, `inside(C, A)` steps C→B→A and returns true. Reaching a top-level folder (null
  // parent) or a missing row returns false. Only after 10,000 steps does the loop fall through.
  std::optional<std::string> at = candidate;
  for (int depth = 0; at && depth < 10'000; ++depth) {
    if (*at == folder) return true;
    auto q = c.sql("SELECT parent_id FROM folders WHERE id = ?1 AND account_id = ?2");
    q->bind(1, *at).bind(2, account);
    if (q->step() != StepResult::Row || q->is_null(0)) return false;
    at = q->column_text(0);
  }
  return true;  // a cycle already: refuse rather than deepen it
}

Response patch_folder(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  json body = object_body(request);
  std::optional<std::string> name;
  // The name changes only when the key is present; an absent key keeps the stored name.
  if (has(body, "name")) name = name_field(body);
  // `moves` separates an absent `parent_id` (no move) from an explicit null (move to the top
  // level).
  bool moves = has(body, "parent_id");
  auto parent_id = nullable_uuid(body, "parent_id");
  at_field(body);

  json answer = ctx.write(caller, origin_of(request, body), [&](Write& w) {
    json folder = require_folder(w.c, w.account, id);
    // Kept as a copy, so a request that changes nothing can be recognised before any write.
    json before = folder;
    if (name) folder["name"] = *name;
    if (moves) {
      const std::string& space_id = folder["space_id"].get_ref<const std::string&>();
      require_folder_in_space(w.c, w.account, parent_id, space_id);
      // Only a non-null parent can form a cycle. Moving folder A under A itself, or under any
      // folder inside A, answers 422.
      if (parent_id && inside(w.c, w.account, *parent_id, id)) {
        throw ApiError(422, "A folder can't move into itself or one of its own folders");
      }
      folder["parent_id"] = parent_id ? json(*parent_id) : json(nullptr);
    }
    // Nothing differs from the stored folder: it is returned without an update, a new
    // `updated_at`, a change record or an announcement.
    if (folder == before) return folder;
    folder["updated_at"] = w.at;
    // Both name and parent are written from the merged record, so a rename alone rewrites the
    // unchanged parent too.
    auto q = w.c.sql(
        "UPDATE folders SET name = ?2, parent_id = ?3, updated_at = ?4"
        " WHERE id = ?1 AND account_id = ?5");
    q->bind(1, id).bind(2, folder["name"].get<std::string>());
    folder["parent_id"].is_null() ? q->bind_null(3)
                                  : q->bind(3, folder["parent_id"].get<std::string>());
    q->bind(4, w.at).bind(5, w.account);
    q->step();
    w.changed(kind::folder, id);
    w.announce({{"type", "folder"},
                {"event", "updated"},
                {"space_id", folder["space_id"]},
                {"folder", folder}});
    return folder;
  });
  return Response::json(answer);
}

// Moves what a deleted folder held to its parent; returns the ids moved. Both statements take
// the folder as ?1 and the account as ?2; the update the parent as ?3, and with a fourth
// parameter also stamps `updated_at`.
json move_children(Write& w, const char* select_sql, const char* update_sql, const char* kind,
                   const std::string& folder_id, const std::optional<std::string>& parent_id) {
  // The ids are selected before the update, because the update rewrites the very column the select
  // filters on; afterwards the select would find nothing.
  json moved = json::array();
  {
    auto q = w.c.sql(select_sql);
    q->bind(1, folder_id).bind(2, w.account);
    while (q->step() == StepResult::Row) moved.push_back(q->column_text(0));
  }
  auto q = w.c.sql(update_sql);
  q->bind(1, folder_id).bind(2, w.account);
  bind_optional(q, 3, parent_id);
  // Only the folder statement has a fourth parameter, so only moved folders get a new
  // `updated_at`.
  if (q->parameter_count() == 4) q->bind(4, w.at);
  q->step();
  // Each moved child gets its own change record under the given kind.
  for (const auto& id : moved) w.changed(kind, id.get<std::string>());
  return moved;
}

Response delete_folder(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  // A delete has no body, so the origin is taken with an empty JSON value.
  ctx.write(caller, origin_of(request, json()), [&](Write& w) {
    json folder = require_folder(w.c, w.account, id);
    std::optional<std::string> parent_id;
    // A top-level folder has no parent, so its children move to the top level (NULL).
    if (!folder["parent_id"].is_null()) parent_id = folder["parent_id"].get<std::string>();
    // A moved note or document keeps its updated_at: the move is told by its folder_id.
    json folders =
        move_children(w, "SELECT id FROM folders WHERE parent_id = ?1 AND account_id = ?2",
                      "UPDATE folders SET parent_id = ?3, updated_at = ?4"
                      " WHERE parent_id = ?1 AND account_id = ?2",
                      kind::folder, id, parent_id);
    json documents = move_children(
        w, "SELECT id FROM documents WHERE folder_id = ?1 AND account_id = ?2",
        "UPDATE documents SET folder_id = ?3 WHERE folder_id = ?1 AND account_id = ?2",
        kind::document, id, parent_id);
    json notes =
        move_children(w, "SELECT id FROM notes WHERE folder_id = ?1 AND account_id = ?2",
                      "UPDATE notes SET folder_id = ?3 WHERE folder_id = ?1 AND account_id = ?2",
                      kind::note, id, parent_id);
    // The folder row is deleted only after its sub-folders, documents and notes have moved out, so
    // no row is left pointing at it.
    auto q = w.c.sql("DELETE FROM folders WHERE id = ?1 AND account_id = ?2");
    q->bind(1, id).bind(2, w.account);
    q->step();
    // The new parent goes into both the deletion record and the announcement. The announcement
    // also lists every moved id by kind.
    json parent = parent_id ? json(*parent_id) : json(nullptr);
    w.deleted(kind::folder, id,
              {{"id", id}, {"space_id", folder["space_id"]}, {"parent_id", parent}});
    w.announce({{"type", "folder"},
                {"event", "deleted"},
                {"space_id", folder["space_id"]},
                {"id", id},
                {"parent_id", parent},
                {"notes", notes},
                {"folders", folders},
                {"documents", documents}});
    return true;
  });
  return Response::no_content();
}

// ---- documents ----

Response patch_document(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  json body = object_body(request);
  // Unlike the other nullable fields, `folder_id` must be present. Null moves the document to the
  // top level.
  if (!has(body, "folder_id")) throw ApiError(400, "`folder_id` is required");
  auto folder_id = nullable_uuid(body, "folder_id");
  at_field(body);

  json answer = ctx.write(caller, origin_of(request, body), [&](Write& w) {
    json document = require_document(w.c, w.account, id);
    json target = folder_id ? json(*folder_id) : json(nullptr);
    // Already in the target folder: the stored document is returned with no write or announcement.
    if (document["folder_id"] == target) return document;
    // The target folder must be in the document's own Space.
    require_folder_in_space(w.c, w.account, folder_id,
                            document["space_id"].get_ref<const std::string&>());
    auto q = w.c.sql("UPDATE documents SET folder_id = ?2 WHERE id = ?1 AND account_id = ?3");
    q->bind(1, id);
    bind_optional(q, 2, folder_id);
    q->bind(3, w.account);
    q->step();
    // The answer is the record already loaded, with the new folder set, rather than a fresh read.
    document["folder_id"] = target;
    w.changed(kind::document, id);
    w.announce({{"type", "document"},
                {"event", "updated"},
                {"space_id", document["space_id"]},
                {"document", document}});
    return document;
  });
  return Response::json(answer);
}

Response delete_document(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  ctx.write(caller, origin_of(request, json()), [&](Write& w) {
    json document = require_document(w.c, w.account, id);
    // The document's annotations are deleted first, then the document, both inside the same write.
    for (const char* sql : {"DELETE FROM annotations WHERE document_id = ?1 AND account_id = ?2",
                            "DELETE FROM documents WHERE id = ?1 AND account_id = ?2"}) {
      auto q = w.c.sql(sql);
      q->bind(1, id).bind(2, w.account);
      q->step();
    }
    w.deleted(kind::document, id, {{"id", id}});
    w.announce({{"type", "document"},
                {"event", "deleted"},
                {"space_id", document["space_id"]},
                {"id", id}});
    return true;
  });
  // Runs only once `ctx.write` has returned. A deletion that threw never reaches here, so its
  // files stay.
  forget_document_files(ctx.storage, caller.account_id, {id});
  return Response::no_content();
}

// ---- annotations ----

// The anchor of an annotation: where in the document the highlighted passage lies.
struct Anchor {
  // Every part is optional: null and absent both leave it empty, and it is stored as NULL.
  std::optional<std::int64_t> page, start_offset, end_offset;
  std::optional<std::string> quote, prefix, suffix;

  // Reads the six anchor fields from one object. Used both for a create body and for the
  // `highlight` object of a PUT.
  static Anchor from(const json& fields) {
    return {nullable_integer(fields, "page"),       nullable_integer(fields, "start_offset"),
            nullable_integer(fields, "end_offset"), nullable_text(fields, "quote"),
            nullable_text(fields, "prefix"),        nullable_text(fields, "suffix")};
  }
};

json insert_annotation(Write& w, const std::string& id, const std::string& document_id,
                       const Anchor& anchor, const std::string& text, const std::string& created_at,
                       const std::string& space_id) {
  auto q = w.c.sql(
      "INSERT INTO annotations (id, account_id, document_id, page, quote, prefix, suffix,"
      " start_offset, end_offset, text, created_at, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  q->bind(1, id).bind(2, w.account).bind(3, document_id);
  // The page and the two offsets are bound as integers, or NULL when absent.
  anchor.page ? q->bind(4, *anchor.page) : q->bind_null(4);
  bind_optional(q, 5, anchor.quote);
  bind_optional(q, 6, anchor.prefix);
  bind_optional(q, 7, anchor.suffix);
  anchor.start_offset ? q->bind(8, *anchor.start_offset) : q->bind_null(8);
  anchor.end_offset ? q->bind(9, *anchor.end_offset) : q->bind_null(9);
  q->bind(10, text).bind(11, created_at).bind(12, w.at);
  q->step();
  w.changed(kind::annotation, id);
  // Dereferenced without a check, because the row was inserted just above in the same write.
  json annotation = *find_annotation(w.c, w.account, id);
  w.announce({{"type", "annotation"},
              {"event", "created"},
              {"space_id", space_id},
              {"document_id", document_id},
              {"annotation", annotation}});
  return annotation;
}

Response list_annotations_route(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string* document_id = request.query_value("document_id");
  // A missing or malformed `document_id` answers 400 before the store is read.
  if (document_id == nullptr || !is_uuid(*document_id)) {
    throw ApiError(400, "`document_id` must be a UUID");
  }
  return Response::json_text(ctx.store.read([&](Connection& c) {
    // An unknown or foreign document answers 404 instead of an empty list.
    require_document(c, caller.account_id, *document_id);
    return list_annotations(c, caller.account_id, *document_id);
  }));
}

Response create_annotation(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  json body = object_body(request);
  std::string id = client_id(body);
  std::string document_id = uuid_field(body, "document_id");
  Anchor anchor = Anchor::from(body);
  // Absent or null text is stored as an empty string.
  std::string text = nullable_text(body, "text").value_or("");
  std::string at = at_field(body);

  unsigned status = 201;
  json annotation = ctx.write(caller, origin_of(request, body), [&](Write& w) {
    // A retried create with the same id returns the stored annotation with 200, leaving its text
    // and anchor untouched.
    if (auto existing = find_annotation(w.c, w.account, id)) {
      status = 200;
      return std::move(*existing);
    }
    json document = require_document(w.c, w.account, document_id);
    // The document's Space is passed on only so the announcement can name it.
    return insert_annotation(w, id, document_id, anchor, text, at.empty() ? w.at : at,
                             document["space_id"].get<std::string>());
  });
  return Response::json(annotation, status);
}

Response put_annotation(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  json body = object_body(request);
  std::string text = text_field(body, "text");
  // An absent `highlight` reads as null, the same as an explicit null.
  const json highlight = body.value("highlight", json(nullptr));
  if (!highlight.is_null() && !highlight.is_object()) {
    throw ApiError(400, "`highlight` must be an object or null");
  }
  std::optional<Anchor> anchor;
  std::string highlight_document;
  if (highlight.is_object()) {
    anchor = Anchor::from(highlight);
    // Once a highlight is given, it must name its document, even when the annotation still exists
    // and the highlight goes unused.
    highlight_document = uuid_field(highlight, "document_id");
  }
  std::string at = at_field(body);

  json answer = ctx.write(caller, origin_of(request, body), [&](Write& w) {
    // For an existing annotation, only the text and `updated_at` change; the highlight is ignored.
    if (auto stored = find_annotation(w.c, w.account, id)) {
      json annotation = std::move(*stored);
      auto q = w.c.sql(
          "UPDATE annotations SET text = ?2, updated_at = ?3 WHERE id = ?1 AND account_id = ?4");
      q->bind(1, id).bind(2, text).bind(3, w.at).bind(4, w.account);
      q->step();
      annotation["text"] = text;
      annotation["updated_at"] = w.at;
      // The document is loaded only for its Space, which the announcement carries.
      json document =
          require_document(w.c, w.account, annotation["document_id"].get<std::string>());
      w.changed(kind::annotation, id);
      w.announce({{"type", "annotation"},
                  {"event", "updated"},
                  {"space_id", document["space_id"]},
                  {"document_id", annotation["document_id"]},
                  {"annotation", annotation}});
      return annotation;
    }
    // Gone here (deleted elsewhere): the highlight lets it come back with the same id.
    if (!anchor) throw ApiError(404, "Annotation not found");
    // The recreated annotation goes into the highlight's document, which must still be the
    // caller's.
    json document = require_document(w.c, w.account, highlight_document);
    return insert_annotation(w, id, highlight_document, *anchor, text, at.empty() ? w.at : at,
                             document["space_id"].get<std::string>());
  });
  return Response::json(answer);
}

Response delete_annotation(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  // `seen` is optional; when absent or empty, the delete skips the conflict check.
  const std::string* seen = request.query_value("seen");
  ctx.write(caller, origin_of(request, json()), [&](Write& w) {
    auto annotation = find_annotation(w.c, w.account, id);
    if (!annotation) throw ApiError(404, "Annotation not found");
    // Times are compared as text: the same ISO 8601 form orders correctly.
    if (seen != nullptr && !seen->empty() &&
        *seen < (*annotation)["updated_at"].get<std::string>()) {
      // Reached when `seen` sorts before the stored `updated_at`. A `seen` equal to it, or later,
      // lets the delete go ahead.
      throw ApiError(409, "This annotation was changed after you last saw it");
    }
    std::string document_id = (*annotation)["document_id"].get<std::string>();
    json document = require_document(w.c, w.account, document_id);
    auto q = w.c.sql("DELETE FROM annotations WHERE id = ?1 AND account_id = ?2");
    q->bind(1, id).bind(2, w.account);
    q->step();
    // The deletion record names the document, as well as the annotation's id.
    w.deleted(kind::annotation, id, {{"id", id}, {"document_id", document_id}});
    w.announce({{"type", "annotation"},
                {"event", "deleted"},
                {"space_id", document["space_id"]},
                {"document_id", document_id},
                {"id", id}});
    return true;
  });
  return Response::no_content();
}

}  // namespace

// Folder and document lists share `list_in_space`, differing only in the list function passed in.
void add_material_routes(Router& router, ApiContext& ctx) {
  router.add("GET", "/spaces/{}/folders",
             [&ctx](Request& r) { return list_in_space(ctx, r, list_folders); });
  router.add("POST", "/spaces/{}/folders", [&ctx](Request& r) { return create_folder(ctx, r); });
  router.add("PATCH", "/folders/{}", [&ctx](Request& r) { return patch_folder(ctx, r); });
  router.add("DELETE", "/folders/{}", [&ctx](Request& r) { return delete_folder(ctx, r); });
  router.add("GET", "/spaces/{}/documents",
             [&ctx](Request& r) { return list_in_space(ctx, r, list_documents); });
  router.add("PATCH", "/documents/{}", [&ctx](Request& r) { return patch_document(ctx, r); });
  router.add("DELETE", "/documents/{}", [&ctx](Request& r) { return delete_document(ctx, r); });
  router.add("GET", "/annotations", [&ctx](Request& r) { return list_annotations_route(ctx, r); });
  router.add("POST", "/annotations", [&ctx](Request& r) { return create_annotation(ctx, r); });
  router.add("PUT", "/annotations/{}", [&ctx](Request& r) { return put_annotation(ctx, r); });
  router.add("DELETE", "/annotations/{}", [&ctx](Request& r) { return delete_annotation(ctx, r); });
}

}  // namespace trovek::service
