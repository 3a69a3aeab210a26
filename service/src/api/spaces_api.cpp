// Spaces: list, read, create with the default layout, patch of record fields or one tab's
// config, order, task edits, tab removal, tab statistics and delete.

#include <set>

#include "api/body.hpp"
#include "api/lookups.hpp"
#include "api/routes.hpp"
#include "api/task_edits.hpp"
#include "domain/space_rules.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

// The members kept in the stored body; id, position and times have columns of their own.
constexpr const char* body_keys[] = {
    "name", "layout", "ipad_layout", "ipad_closed_tabs", "space_configs", "closed_tabs"};

// Builds the JSON text for the body column from the body_keys members only. A missing member is
// written as null, and any other member is dropped, such as the type tag added for events.
// Example: a Space without ipad_layout stores "ipad_layout":null.
std::string stored_body(const json& space) {
  json body = json::object();
  for (const char* key : body_keys) body[key] = space.value(key, json(nullptr));
  return body.dump();
}

// Writes a changed Space with this write's stamp and announces it.
void save(Write& w, json& space) {
  // The stamp is set before the event copy is made, so the announced Space carries the new
  // updated_at; the column gets the same w.at.
  space["updated_at"] = w.at;
  // The account_id condition limits the update to the writer's own account; a row of another
  // account is left as it is and nothing reports it.
  auto q = w.c.sql(
      "UPDATE spaces SET body = ?2, position = ?3, updated_at = ?4"
      " WHERE id = ?1 AND account_id = ?5");
  q->bind(1, space["id"].get<std::string>()).bind(2, stored_body(space));
  // A null position becomes SQL NULL instead of failing get<int64_t>; any other value must be an
  // integer.
  space["position"].is_null() ? q->bind_null(3) : q->bind(3, space["position"].get<std::int64_t>());
  q->bind(4, w.at).bind(5, w.account);
  q->step();
  w.changed(kind::space, space["id"].get<std::string>());
  // The event is a copy, so the Space the caller returns has no type member.
  json event = space;
  event["type"] = "space";
  w.announce(std::move(event));
}

Response list(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  // The list text from list_spaces is returned as it is, without being parsed into JSON here.
  return Response::json_text(
      ctx.store.read([&](Connection& c) { return list_spaces(c, caller.account_id); }));
}

Response get(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  return Response::json(
      ctx.store.read([&](Connection& c) { return require_space(c, caller.account_id, id); }));
}

// Creation is idempotent on the client-given id. A repeated request with an existing id answers
// 200 with the stored Space, unchanged and without comparing the name; a new Space answers 201.
Response create(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  json body = object_body(request);
  std::string id = client_id(body);
  std::string name = name_field(body);
  // A given at sets only created_at; updated_at is always this write's stamp.
  std::string at = at_field(body);

  // Set inside the write so that the response code reflects whether the Space already existed.
  unsigned status = 201;
  json answer = ctx.write(caller, origin_of(request, body), [&](Write& w) {
    if (auto existing = find_space(w.c, w.account, id)) {
      status = 200;
      return std::move(*existing);
    }
    // A new Space starts with the default layout, no iPad layout, empty tab lists and configs, and
    // a null position.
    json space = {{"id", id},
                  {"name", name},
                  {"layout", default_layout()},
                  {"ipad_layout", nullptr},
                  {"ipad_closed_tabs", json::array()},
                  {"space_configs", json::object()},
                  {"closed_tabs", json::array()},
                  {"position", nullptr},
                  {"created_at", at.empty() ? w.at : at},
                  {"updated_at", w.at}};
    // Position is written as a literal NULL, matching the null in the JSON.
    auto q = w.c.sql(
        "INSERT INTO spaces (id, account_id, body, position, created_at, updated_at)"
        " VALUES (?1, ?2, ?3, NULL, ?4, ?5)");
    q->bind(1, id).bind(2, w.account).bind(3, stored_body(space));
    q->bind(4, space["created_at"].get<std::string>()).bind(5, w.at);
    q->step();
    w.changed(kind::space, id);
    json event = space;
    event["type"] = "space";
    w.announce(std::move(event));
    return space;
  });
  return Response::json(answer, status);
}

// A missing key or null passes; any other value must be an object. For example, a string layout
// answers 400.
void check_layout(const json& body, const char* key) {
  if (has(body, key) && !body[key].is_null() && !body[key].is_object()) {
    throw ApiError(400, std::string("`") + key + "` must be a pane tree or null");
  }
}

// Unlike check_layout, this refuses null: a key that is present must hold an array.
void check_list(const json& body, const char* key) {
  if (has(body, key) && !body[key].is_array()) {
    throw ApiError(400, std::string("`") + key + "` must be a list");
  }
}

// Every field is validated before the write starts, so bad input answers 400 without touching the
// Space.
Response patch(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  json body = object_body(request);
  std::optional<std::string> name;
  if (has(body, "name")) name = name_field(body);
  check_layout(body, "layout");
  check_layout(body, "ipad_layout");
  check_list(body, "closed_tabs");
  check_list(body, "ipad_closed_tabs");
  if (has(body, "space_configs") && !body["space_configs"].is_object()) {
    throw ApiError(400, "`space_configs` must be an object");
  }
  if (has(body, "space_config_patch") && !body["space_config_patch"].is_object()) {
    throw ApiError(400, "`space_config_patch` must be an object of tab id to value");
  }
  // These two calls only validate; their results are discarded and the raw body values are copied
  // below.
  nullable_integer(body, "position");
  at_field(body);

  json answer = ctx.write(caller, origin_of(request, body), [&](Write& w) {
    json space = require_space(w.c, w.account, id);
    json before = space;
    // Whole-value replacement: a given space_configs replaces the config of every tab at once.
    for (const char* key : {"layout", "ipad_layout", "closed_tabs", "ipad_closed_tabs",
                            "space_configs", "position"}) {
      if (has(body, key)) space[key] = body[key];
    }
    if (name) space["name"] = *name;
    // Runs after the whole-value replacement, so a request carrying both gets space_configs with
    // the patch on top. A null value erases that tab's entry and any other value replaces it.
    // Example: {"a":null,"b":1} removes a and sets b to 1.
    if (has(body, "space_config_patch")) {
      // Guards against stored configs that are not an object, such as null, before indexing by tab
      // id.
      if (!space["space_configs"].is_object()) space["space_configs"] = json::object();
      for (const auto& [key, value] : body["space_config_patch"].items()) {
        if (value.is_null()) {
          space["space_configs"].erase(key);
        } else {
          space["space_configs"][key] = value;
        }
      }
    }
    // An unchanged Space is not saved, so its updated_at stays and no change or event is recorded.
    if (space != before) save(w, space);
    return space;
  });
  return Response::json(answer);
}

// Positions become 0 to n-1 over all of the account's Spaces, not only the listed ones.
Response order(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  json body = object_body(request);
  if (!has(body, "ids") || !body["ids"].is_array()) throw ApiError(400, "`ids` must be a list");
  for (const auto& id : body["ids"]) {
    if (!id.is_string()) throw ApiError(400, "`ids` must hold Space ids");
  }
  at_field(body);

  json spaces = ctx.write(caller, origin_of(request, body), [&](Write& w) {
    // The list is re-read inside the write, so the order is built from the rows as they are now.
    json current = json::parse(list_spaces(w.c, w.account));
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < current.size(); ++i) index[current[i]["id"]] = i;
    // Named Spaces first, once each, in the given order; then the rest in display order.
    std::vector<std::size_t> ordered;
    std::set<std::size_t> placed;
    // Unknown ids are skipped, and a duplicate keeps its first place. Example: ids [b, x, b] over
    // current [a, b, c] yield b, a, c with positions 0, 1, 2.
    for (const auto& id : body["ids"]) {
      auto it = index.find(id.get<std::string>());
      if (it != index.end() && placed.insert(it->second).second) ordered.push_back(it->second);
    }
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (!placed.count(i)) ordered.push_back(i);
    }
    json result = json::array();
    for (std::size_t position = 0; position < ordered.size(); ++position) {
      json space = current[ordered[position]];
      // Only Spaces whose position changes are saved, so each is announced at most once. A null
      // position never equals an integer, so it always counts as a change.
      if (space["position"] != static_cast<std::int64_t>(position)) {
        space["position"] = static_cast<std::int64_t>(position);
        save(w, space);
      }
      result.push_back(std::move(space));
    }
    // The answer lists every Space in its new order, whether or not it was saved.
    return result;
  });
  return Response::json(spaces);
}

Response edit_tasks(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  json body = object_body(request);
  // Edits are validated before the write opens.
  json edits = checked_task_edits(body);

  json answer = ctx.write(caller, origin_of(request, body), [&](Write& w) {
    json space = require_space(w.c, w.account, id);
    // An empty edit list answers the current Space without saving it.
    if (edits.empty()) return space;
    if (!space["space_configs"].is_object()) space["space_configs"] = json::object();
    edit_task_list(space["space_configs"]["todo"], edits);
    // Unlike patch, this saves without comparing, so even edits that leave the list as it was
    // stamp and announce the Space.
    save(w, space);
    return space;
  });
  return Response::json(answer);
}

Response remove_tab_route(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  // The second path parameter is the tab id; a removal that changes nothing saves nothing.
  const std::string& tab = request.params.at(1);
  json answer = ctx.write(caller, origin_of(request, json()), [&](Write& w) {
    json space = require_space(w.c, w.account, id);
    json before = space;
    remove_tab(space, tab);
    if (space != before) save(w, space);
    return space;
  });
  return Response::json(answer);
}

Response tab_stats(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  return Response::json(ctx.store.read([&](Connection& c) {
    json space = require_space(c, caller.account_id, id);
    const json& configs = space["space_configs"];
    std::int64_t tasks = 0;
    std::size_t links = 0;
    if (configs.is_object()) {
      if (configs.contains("todo") && configs["todo"].is_array()) {
        tasks = static_cast<std::int64_t>(configs["todo"].size());
      }
      if (configs.contains("shortcuts")) links = count_links(configs["shortcuts"]);
    }
    auto q = c.sql(
        "SELECT (SELECT count(*) FROM notes WHERE account_id = ?1 AND space_id = ?2)"
        " + (SELECT count(*) FROM documents WHERE account_id = ?1 AND space_id = ?2)");
    q->bind(1, caller.account_id).bind(2, id);
    q->step();
    return json{{"todo", tasks}, {"notes", q->column_int64(0)}, {"shortcuts", links}};
  }));
}

Response remove(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  // The names are gathered inside the write, but their storage is released only after the write
  // returns. A write that throws skips forget_document_files and leaves the files in place.
  std::vector<std::string> files;  // of its documents and unfinished uploads
  ctx.write(caller, origin_of(request, json()), [&](Write& w) {
    require_space(w.c, w.account, id);
    // Notes and documents leave tombstones so that every device drops them and their ink.
    {
      // seq is the rowid of the note's notes_text row, which is deleted one by one before the
      // notes themselves go.
      auto q = w.c.sql("SELECT seq, id FROM notes WHERE account_id = ?1 AND space_id = ?2");
      q->bind(1, w.account).bind(2, id);
      while (q->step() == StepResult::Row) {
        auto drop = w.c.sql("DELETE FROM notes_text WHERE rowid = ?1");
        drop->bind(1, q->column_int64(0));
        drop->step();
        // Each note's tombstone carries its space_id along with its id.
        w.deleted(kind::note, q->column_text(1), {{"id", q->column_text(1)}, {"space_id", id}});
      }
    }
    {
      auto q = w.c.sql("SELECT id FROM documents WHERE account_id = ?1 AND space_id = ?2");
      q->bind(1, w.account).bind(2, id);
      while (q->step() == StepResult::Row) {
        w.deleted(kind::document, q->column_text(0), {{"id", q->column_text(0)}});
        files.push_back(q->column_text(0));
      }
    }
    {
      // Unfinished uploads have no document record and get no tombstone; only their files are
      // forgotten.
      auto q = w.c.sql("SELECT doc_id FROM uploads WHERE account_id = ?1 AND space_id = ?2");
      q->bind(1, w.account).bind(2, id);
      while (q->step() == StepResult::Row) files.push_back(q->column_text(0));
    }
    // Annotations are deleted first because their subquery needs the documents still present; the
    // Space row is deleted last.
    for (const char* sql : {"DELETE FROM annotations WHERE account_id = ?1 AND document_id IN"
                            " (SELECT id FROM documents WHERE account_id = ?1 AND space_id = ?2)",
                            "DELETE FROM documents WHERE account_id = ?1 AND space_id = ?2",
                            "DELETE FROM uploads WHERE account_id = ?1 AND space_id = ?2",
                            "DELETE FROM notes WHERE account_id = ?1 AND space_id = ?2",
                            "DELETE FROM folders WHERE account_id = ?1 AND space_id = ?2",
                            "DELETE FROM spaces WHERE account_id = ?1 AND id = ?2"}) {
      auto q = w.c.sql(sql);
      q->bind(1, w.account).bind(2, id);
      q->step();
    }
    w.deleted(kind::space, id, {{"id", id}});
    // Besides the per-record tombstones, one gone event tells listeners the whole Space is
    // removed.
    w.announce({{"type", "gone"}, {"space", id}});
    return true;
  });
  forget_document_files(ctx.storage, caller.account_id, files);
  return Response::no_content();
}

}  // namespace

// Every handler captures ctx by reference, so the context must outlive the router.
void add_space_routes(Router& router, ApiContext& ctx) {
  router.add("GET", "/spaces", [&ctx](Request& r) { return list(ctx, r); });
  router.add("POST", "/spaces", [&ctx](Request& r) { return create(ctx, r); });
  router.add("PUT", "/spaces/order", [&ctx](Request& r) { return order(ctx, r); });
  router.add("GET", "/spaces/{}", [&ctx](Request& r) { return get(ctx, r); });
  router.add("PATCH", "/spaces/{}", [&ctx](Request& r) { return patch(ctx, r); });
  router.add("DELETE", "/spaces/{}", [&ctx](Request& r) { return remove(ctx, r); });
  router.add("POST", "/spaces/{}/tasks/edits", [&ctx](Request& r) { return edit_tasks(ctx, r); });
  router.add("DELETE", "/spaces/{}/tabs/{}",
             [&ctx](Request& r) { return remove_tab_route(ctx, r); });
  router.add("GET", "/spaces/{}/tab-stats", [&ctx](Request& r) { return tab_stats(ctx, r); });
}

}  // namespace trovek::service
