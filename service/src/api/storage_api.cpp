// Files of documents: upload targets, completing uploads into document records, thumbnails,
// signed download addresses, and the storage addresses themselves.

#include "api/body.hpp"
#include "api/lookups.hpp"
#include "api/routes.hpp"
#include "domain/documents.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

// An upload address only has to be valid when the upload starts.
constexpr std::int64_t upload_lifetime_s = 3600;
// Also reported to the client as expires_in alongside each download address.
constexpr std::int64_t download_lifetime_s = 3600;
constexpr std::size_t most_files = 100;

// Signed addresses use seconds; the division truncates milliseconds.
std::int64_t now_s() { return now_ms() / 1000; }

// `files`: an array of 1 to `most_files` objects.
const json& files_field(const json& body) {
  // A non-array, an empty list or more than 100 entries answers 400. For example, 101 files fail
  // before any entry is looked at.
  if (!body.contains("files") || !body["files"].is_array() || body["files"].empty() ||
      body["files"].size() > most_files) {
    throw ApiError(400, "`files` must list 1 to " + std::to_string(most_files) + " files");
  }
  for (const json& file : body["files"]) {
    if (!file.is_object()) throw ApiError(400, "Each of `files` must be an object");
  }
  return body["files"];
}

std::uint64_t size_field(const json& file) {
  std::int64_t size = integer_field(file, "size");
  // Negative sizes are refused, so the cast to unsigned below keeps the value.
  if (size < 0) throw ApiError(400, "`size` must not be negative");
  return static_cast<std::uint64_t>(size);
}

std::string file_name(const json& file) {
  std::string name = text_field(file, "name");
  // A name made only of whitespace is refused, but the untrimmed name is what gets kept.
  if (trim(name).empty()) throw ApiError(400, "`name` must not be empty");
  return name;
}

// The two upload steps: files going into a Space, at its top or into one of its folders.
struct FilesRequest {
  Caller caller;
  std::string space_id;
  json body;
  std::optional<std::string> folder_id;

  FilesRequest(ApiContext& ctx, Request& request)
      : caller(ctx.authenticate(request)),
        space_id(path_id(request, 0)),
        body(object_body(request)) {
    folder_id = nullable_uuid(body, "folder_id");
  }

  // Checks, inside the write, that the Space and folder are the caller's.
  void require_place(Connection& c) const {
    require_space(c, caller.account_id, space_id);
    require_folder_in_space(c, caller.account_id, folder_id, space_id);
  }
};

// Every file is checked before anything is written, so one oversized file (413) rejects the whole
// request.
Response upload_targets(ApiContext& ctx, Request& request) {
  FilesRequest asked(ctx, request);
  const Caller& caller = asked.caller;
  struct Wanted {
    std::string id, name;
    std::uint64_t size;
    std::optional<std::string> content_type;
  };
  std::vector<Wanted> wanted;
  for (const json& file : files_field(asked.body)) {
    // A missing doc_id gets a fresh id; a given one lets the same file be asked for again under
    // its id.
    Wanted w{nullable_uuid(file, "doc_id").value_or(new_uuid()), file_name(file), size_field(file),
             nullable_text(file, "content_type")};
    if (w.size > ctx.config.upload_limit) {
      throw ApiError(413, w.name + " is larger than the " + size_text(ctx.config.upload_limit) +
                              " this service accepts per file.");
    }
    wanted.push_back(std::move(w));
  }

  // This uses write_account rather than ctx.write, so pending uploads are recorded without change
  // marks or announcements.
  ctx.store.write_account(caller.account_id, [&](Connection& c) {
    asked.require_place(c);
    for (const Wanted& w : wanted) {
      // A doc_id that already names a document gets no upload row, but it still gets a target
      // below.
      if (find_document(c, caller.account_id, w.id)) continue;
      // Asking again for the same doc_id overwrites the pending row, including its Space and start
      // time.
      auto q = c.sql(
          "INSERT INTO uploads (doc_id, account_id, space_id, name, size, content_type,"
          " created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (account_id, doc_id)"
          " DO UPDATE SET space_id = excluded.space_id, name = excluded.name,"
          " size = excluded.size, content_type = excluded.content_type,"
          " created_at = excluded.created_at");
      q->bind(1, w.id).bind(2, caller.account_id).bind(3, asked.space_id).bind(4, w.name);
      q->bind(5, static_cast<std::int64_t>(w.size));
      w.content_type ? q->bind(6, *w.content_type) : q->bind_null(6);
      q->bind(7, now_ms());
      q->step();
    }
  });

  json targets = json::array();
  // One expiry is shared by every target of the request.
  std::int64_t expires = now_s() + upload_lifetime_s;
  for (const Wanted& w : wanted) {
    auto stored = ctx.storage.stored_size(StorageArea::documents, caller.account_id, w.id);
    targets.push_back({{"doc_id", w.id},
                       {"done", stored && *stored == w.size},
                       {"url", ctx.storage.upload_url(StorageArea::documents, caller.account_id,
                                                      w.id, w.size, expires)},
                       {"headers",
                        {{"Content-Type", w.content_type && !w.content_type->empty()
                                              ? *w.content_type
                                              : "application/octet-stream"}}}});
  }
  return Response::json(targets);
}

Response complete_uploads(ApiContext& ctx, Request& request) {
  FilesRequest asked(ctx, request);
  const Caller& caller = asked.caller;
  const std::string& space_id = asked.space_id;
  const auto& folder_id = asked.folder_id;
  struct Arrived {
    std::string id, name;
    std::uint64_t size;
    std::optional<std::uint64_t> stored;
  };
  std::vector<Arrived> arrived;
  for (const json& file : files_field(asked.body)) {
    // doc_id is required here, unlike when targets are asked for.
    Arrived a{uuid_field(file, "doc_id"), file_name(file), size_field(file), std::nullopt};
    // Stored sizes are read before the write begins, so bytes that land after this point are not
    // seen by this completion.
    a.stored = ctx.storage.stored_size(StorageArea::documents, caller.account_id, a.id);
    arrived.push_back(std::move(a));
  }

  json documents = ctx.write(caller, origin_of(request, asked.body), [&](Write& w) {
    asked.require_place(w.c);
    json all = json::array();
    json created = json::array();
    for (const Arrived& a : arrived) {
      // A repeated completion answers with what the first one made.
      if (auto existing = find_document(w.c, w.account, a.id)) {
        all.push_back(std::move(*existing));
        continue;
      }
      // A file with no stored bytes, or with a size other than the declared one, throws 409 out of
      // the write.
      if (!a.stored || *a.stored != a.size) {
        throw ApiError(409, "The bytes of " + a.name + " have not all arrived; upload them first.");
      }
      std::optional<std::string> content_type;
      {
        // The content type comes from the pending upload row; with no row, the document gets a
        // null content type.
        auto q = w.c.sql("SELECT content_type FROM uploads WHERE doc_id = ?1 AND account_id = ?2");
        q->bind(1, a.id).bind(2, w.account);
        if (q->step() == StepResult::Row && !q->is_null(0)) content_type = q->column_text(0);
      }
      auto q = w.c.sql(
          "INSERT INTO documents (id, account_id, space_id, folder_id, name, type, size,"
          " content_type, has_thumbnail, created_at, updated_at)"
          " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?9)");
      q->bind(1, a.id).bind(2, w.account).bind(3, space_id);
      folder_id ? q->bind(4, *folder_id) : q->bind_null(4);
      q->bind(5, a.name).bind(6, document_type(a.name)).bind(7, static_cast<std::int64_t>(a.size));
      content_type ? q->bind(8, *content_type) : q->bind_null(8);
      q->bind(9, w.at);
      q->step();
      // Deleting the pending row closes its upload address: upload_pending is then false for any
      // later PUT.
      auto done = w.c.sql("DELETE FROM uploads WHERE doc_id = ?1 AND account_id = ?2");
      done->bind(1, a.id).bind(2, w.account);
      done->step();
      w.changed(kind::document, a.id);
      // Re-reads the record so the response has the stored form, including columns this insert did
      // not set.
      json document = require_document(w.c, w.account, a.id);
      created.push_back(document);
      all.push_back(std::move(document));
    }
    // One announcement covers every newly created document; none is sent when all of them already
    // existed.
    if (!created.empty()) {
      w.announce({{"type", "document"},
                  {"event", "created"},
                  {"space_id", space_id},
                  {"documents", created}});
    }
    return all;
  });
  return Response::json(documents);
}

Response put_thumbnail(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  // Anything that is not JPEG is refused with 415 before storage or the database is touched.
  if (!looks_like_jpeg(request.body)) throw ApiError(415, "A thumbnail must be a JPEG image.");
  // Checks that the document exists before any file is written, so an unknown id leaves no
  // thumbnail behind.
  ctx.store.read([&](Connection& c) { return require_document(c, caller.account_id, id); });
  ctx.storage.write(StorageArea::thumbnails, caller.account_id, id, request.body);
  // The document is checked again inside the write because it may have been deleted since the read
  // above.
  auto set_thumbnail = [&](Write& w) {
    json record = require_document(w.c, w.account, id);
    auto q = w.c.sql(
        "UPDATE documents SET has_thumbnail = 1, updated_at = ?2"
        " WHERE id = ?1 AND account_id = ?3");
    q->bind(1, id).bind(2, w.at).bind(3, w.account);
    q->step();
    record["has_thumbnail"] = true;
    record["updated_at"] = w.at;
    w.changed(kind::document, id);
    w.announce({{"type", "document"},
                {"event", "updated"},
                {"space_id", record["space_id"]},
                {"document", record}});
    return record;
  };
  try {
    return Response::json(ctx.write(caller, origin_of(request, json()), set_thumbnail));
  } catch (...) {
    // Deleted meanwhile: the thumbnail goes with it.
    ctx.storage.remove(StorageArea::thumbnails, caller.account_id, id);
    // Any failure of the write, not only a deletion, removes the stored thumbnail before the error
    // goes on.
    throw;
  }
}

Response file_url(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  ctx.store.read([&](Connection& c) { return require_document(c, caller.account_id, id); });
  // The record alone is not enough: its file must also be in storage.
  if (!ctx.storage.stored_size(StorageArea::documents, caller.account_id, id)) {
    throw ApiError(404, "The file of this document is not stored on this service.");
  }
  return Response::json({{"url", ctx.storage.download_url(StorageArea::documents, caller.account_id,
                                                          id, now_s() + download_lifetime_s)},
                         {"expires_in", download_lifetime_s}});
}

Response thumbnail_url(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  json document =
      ctx.store.read([&](Connection& c) { return require_document(c, caller.account_id, id); });
  // The flag and the stored file must both be present; either one missing answers 404.
  if (!document["has_thumbnail"].get<bool>() ||
      !ctx.storage.stored_size(StorageArea::thumbnails, caller.account_id, id)) {
    throw ApiError(404, "This document has no thumbnail.");
  }
  return Response::json(
      {{"url", ctx.storage.download_url(StorageArea::thumbnails, caller.account_id, id,
                                        now_s() + download_lifetime_s)},
       {"expires_in", download_lifetime_s}});
}

// Whether the target's upload is still waiting for its bytes: once it is complete (or the
// piece committed), or gone, its address writes nothing more.
bool upload_pending(Connection& c, const StorageTarget& target) {
  // Only the documents and ink areas can have pending uploads. Any other area, such as thumbnails,
  // is never pending, so a PUT to it answers 409.
  const char* query = nullptr;
  if (target.area == StorageArea::documents) {
    query = "SELECT 1 FROM uploads WHERE doc_id = ?1 AND account_id = ?2";
  } else if (target.area == StorageArea::ink) {
    query = "SELECT 1 FROM ink_uploads WHERE id = ?1 AND account_id = ?2";
  } else {
    return false;
  }
  auto q = c.sql(query);
  q->bind(1, target.id).bind(2, target.account_id);
  return q->step() == StepResult::Row;
}

// PUT of a signed upload address: the body is already in a temporary file.
Response store_upload(ApiContext& ctx, Request& request) {
  // An empty body_file path means the request brought no spooled bytes.
  if (request.body_file.empty()) throw ApiError(400, "This upload address wants the file's bytes");
  try {
    // Its signature was checked when the upload began; it may have expired since, while the
    // bytes arrived, which does not matter.
    StorageTarget target = ctx.storage.check("PUT", request.path, request.query, 0);
    ctx.storage.sync_temp(request.body_file);
    // Checked and placed in one write, so a completion cannot come in between.
    ctx.store.write_account(target.account_id, [&](Connection& c) {
      // A completion that removed the pending row first makes this PUT answer 409.
      if (!upload_pending(c, target)) {
        throw ApiError(409, "This upload is complete or was cancelled; its address is closed.");
      }
      ctx.storage.place(request.body_file, target.area, target.account_id, target.id);
    });
    // The answer reports the size taken from the signed target.
    return Response::json({{"size", target.size}});
  } catch (...) {
    // Every failure, from the signature check onward, deletes the temporary file and ignores
    // errors doing so before rethrowing.
    std::error_code ignored;
    std::filesystem::remove(request.body_file, ignored);
    throw;
  }
}

// GET of a signed download address.
Response serve_stored(ApiContext& ctx, Request& request) {
  // Unlike the PUT, the expiry is checked against the current time.
  StorageTarget target = ctx.storage.check("GET", request.path, request.query, now_s());
  std::string media_type = "application/octet-stream";
  if (target.area == StorageArea::thumbnails) {
    media_type = "image/jpeg";
  } else if (target.area == StorageArea::documents) {
    auto document = ctx.store.read(
        [&](Connection& c) { return find_document(c, target.account_id, target.id); });
    // Documents are served only while their record exists, even if bytes are still stored.
    if (!document) throw ApiError(404, "Not found");
    const json& given = (*document)["content_type"];
    // The media type is derived from the name and the given content type, with an empty string
    // when none was stored.
    media_type = served_media_type((*document)["name"].get<std::string>(),
                                   given.is_string() ? given.get<std::string>() : "");
  }
  // Other areas keep the octet-stream type; every area must have its bytes stored.
  if (!ctx.storage.stored_size(target.area, target.account_id, target.id)) {
    throw ApiError(404, "Not found");
  }
  Response response =
      Response::file_at(ctx.storage.path(target.area, target.account_id, target.id), media_type);
  // Uploaded bytes are never run as a page of this service's origin.
  response.headers.emplace_back("Content-Security-Policy", "sandbox; default-src 'none'");
  // Stops browsers from guessing a different type than the one sent.
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace

void add_storage_routes(Router& router, ApiContext& ctx) {
  router.add("POST", "/spaces/{}/documents/uploads",
             [&ctx](Request& r) { return upload_targets(ctx, r); });
  router.add("POST", "/spaces/{}/documents/uploads/complete",
             [&ctx](Request& r) { return complete_uploads(ctx, r); });
  router.add("PUT", "/documents/{}/thumbnail",
             [&ctx](Request& r) { return put_thumbnail(ctx, r); });
  router.add("GET", "/documents/{}/file-url", [&ctx](Request& r) { return file_url(ctx, r); });
  router.add("GET", "/documents/{}/thumbnail-url",
             [&ctx](Request& r) { return thumbnail_url(ctx, r); });
  // The two storage routes do not authenticate a caller; the signature checked by storage.check is
  // their only access check.
  router.add("PUT", "/storage/{}/{}/{}", [&ctx](Request& r) { return store_upload(ctx, r); });
  router.add("GET", "/storage/{}/{}/{}", [&ctx](Request& r) { return serve_stored(ctx, r); });
}

}  // namespace trovek::service
