// The JSON (and form) bodies and the queries of every endpoint family, through the real
// handlers, signed in, against records that exist. Input: one byte choosing the endpoint, the
// query up to the first newline, then the body.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/in_process_service.hpp"
#include "util/text.hpp"

namespace {

using trovek::fuzz::InProcessService;
using nlohmann::json;

constexpr const char* space = "5a0e2b7c-1d3f-4e5a-8b6c-7d8e9f0a1b2c";
constexpr const char* folder = "6b1f3c8d-2e4a-4f6b-9c7d-8e9f0a1b2c3d";
constexpr const char* note = "7c2a4d9e-3f5b-4a7c-8d8e-9f0a1b2c3d4e";
constexpr const char* document = "8d3b5e0f-4a6c-4b8d-9e9f-0a1b2c3d4e5f";
constexpr const char* annotation = "9e4c6f1a-5b7d-4c9e-8f0a-1b2c3d4e5f6a";

struct Endpoint {
  const char* method;
  const char* path;   // "{calendar}" and "{account}" are filled in with records made at start
  const char* query;  // after the fuzzed query, which wins where both name a parameter
};

// Every route that reads a body or a query, and those that read what such bodies stored;
// deletions of records stay out so that the records stay.
constexpr std::array<Endpoint, 31> endpoints{{
    {"POST", "/auth/v1/authorize", ""},
    {"POST", "/auth/v1/token", "grant_type=pkce"},
    {"POST", "/auth/v1/token", "grant_type=refresh_token"},
    {"PUT", "/settings/theme", ""},
    {"POST", "/calendar/items", ""},
    {"PUT", "/calendar/items/{calendar}", ""},
    {"GET", "/calendar/items", "start=2025-01-01&end=2025-02-01"},
    {"POST", "/ink-backup/uploads", ""},
    {"POST", "/ink-backup/commit", ""},
    {"GET", "/ink-backup", "restore=true"},
    {"POST", "/integrations/gdrive/picker-session", ""},
    {"POST", "/spaces/5a0e2b7c-1d3f-4e5a-8b6c-7d8e9f0a1b2c/folders", ""},
    {"PATCH", "/folders/6b1f3c8d-2e4a-4f6b-9c7d-8e9f0a1b2c3d", ""},
    {"PATCH", "/documents/8d3b5e0f-4a6c-4b8d-9e9f-0a1b2c3d4e5f", ""},
    {"POST", "/annotations", ""},
    {"PUT", "/annotations/9e4c6f1a-5b7d-4c9e-8f0a-1b2c3d4e5f6a", ""},
    {"GET", "/annotations", "document_id=8d3b5e0f-4a6c-4b8d-9e9f-0a1b2c3d4e5f"},
    {"POST", "/notes", ""},
    {"PATCH", "/notes/7c2a4d9e-3f5b-4a7c-8d8e-9f0a1b2c3d4e", ""},
    {"GET", "/notes", "space_id=5a0e2b7c-1d3f-4e5a-8b6c-7d8e9f0a1b2c"},
    {"POST", "/spaces", ""},
    {"PATCH", "/spaces/5a0e2b7c-1d3f-4e5a-8b6c-7d8e9f0a1b2c", ""},
    {"PUT", "/spaces/order", ""},
    {"POST", "/spaces/5a0e2b7c-1d3f-4e5a-8b6c-7d8e9f0a1b2c/tasks/edits", ""},
    {"POST", "/spaces/5a0e2b7c-1d3f-4e5a-8b6c-7d8e9f0a1b2c/documents/uploads", ""},
    {"POST", "/spaces/5a0e2b7c-1d3f-4e5a-8b6c-7d8e9f0a1b2c/documents/uploads/complete", ""},
    {"PUT", "/documents/8d3b5e0f-4a6c-4b8d-9e9f-0a1b2c3d4e5f/thumbnail", ""},
    {"GET", "/sync/changes", ""},
    {"GET", "/storage/documents/{account}/8d3b5e0f-4a6c-4b8d-9e9f-0a1b2c3d4e5f", ""},
    {"GET", "/spaces/5a0e2b7c-1d3f-4e5a-8b6c-7d8e9f0a1b2c/tab-stats", ""},
    {"DELETE", "/spaces/5a0e2b7c-1d3f-4e5a-8b6c-7d8e9f0a1b2c/tabs/todo", ""},
}};

void expect(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("setting up the records failed: " + what);
}

// The service with one account holding a Space with a folder, a note, a document (its file
// uploaded through a signed address) with an annotation, and a calendar event.
struct World {
  InProcessService service;
  std::string token = service.sign_in("fuzz@example.com");
  std::string account;
  std::string calendar;

  World() {
    auto call = [&](const char* method, const std::string& target, const json& body) {
      auto answer = service.call(method, target, body.is_null() ? "" : body.dump(), token);
      expect(answer.status < 300, std::string(method) + " " + target + ": " + answer.body);
      return answer.body.empty() ? json() : json::parse(answer.body);
    };
    account = call("GET", "/auth/me", nullptr)["id"].get<std::string>();
    call("POST", "/spaces", {{"id", space}, {"name", "Fuzz"}});
    call("POST", std::string("/spaces/") + space + "/folders", {{"id", folder}, {"name", "F"}});
    call("POST", "/notes", {{"id", note}, {"space_id", space}, {"title", "T"}});
    const json files = {{"files", {{{"doc_id", document}, {"name", "a.pdf"}, {"size", 0}}}}};
    json targets = call("POST", std::string("/spaces/") + space + "/documents/uploads", files);
    std::string url = targets[0]["url"].get<std::string>();
    auto upload = service.call("PUT", url.substr(url.find("/storage/")), "");
    expect(upload.status == 200, "upload: " + upload.body);
    call("POST", std::string("/spaces/") + space + "/documents/uploads/complete", files);
    call("POST", "/annotations", {{"id", annotation}, {"document_id", document}, {"page", 1}});
    calendar = call("POST", "/calendar/items",
                    {{"title", "E"},
                     {"date", "2025-01-02"},
                     {"all_day", true},
                     {"rrule", "weekly"},
                     {"tz", "Europe/Paris"}})["id"]
                   .get<std::string>();
  }

  std::string path(const Endpoint& endpoint) const {
    std::string out = endpoint.path;
    for (auto [mark, value] : {std::pair<std::string_view, const std::string&>{"{calendar}", calendar},
                               {"{account}", account}}) {
      if (auto at = out.find(mark); at != std::string::npos) out.replace(at, mark.size(), value);
    }
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  if (size == 0) return 0;
  const Endpoint& endpoint = endpoints[data[0] % endpoints.size()];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t newline = rest.find('\n');
  std::string_view query = rest.substr(0, newline);
  std::string body(newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1));

  std::string target = world.path(endpoint);
  std::string queries = std::string(query);
  if (*endpoint.query != '\0') queries += (queries.empty() ? "" : "&") + std::string(endpoint.query);
  if (!queries.empty()) target += "?" + queries;
  world.service.call(endpoint.method, target, std::move(body), world.token);
  return 0;
}
