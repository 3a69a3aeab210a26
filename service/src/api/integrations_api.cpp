// Outside accounts a user may connect. This service has no Google credentials, so Google
// Drive is never connected here: its status says so and everything that would need Google
// answers 503 with a plain explanation, rather than pretending to work.

#include "api/routes.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

const char* const drive_unavailable = "Google Drive isn't set up on this server.";

void require_known_provider(const Request& request) {
  if (request.params.at(0) != "gdrive") throw ApiError(404, "No such integration");
}

Response status(ApiContext& ctx, Request& request) {
  ctx.authenticate(request);
  require_known_provider(request);
  return Response::json({{"connected", false}, {"username", nullptr}});
}

Response unavailable(ApiContext& ctx, Request& request) {
  ctx.authenticate(request);
  throw ApiError(503, drive_unavailable);
}

Response connect_url(ApiContext& ctx, Request& request) {
  ctx.authenticate(request);
  require_known_provider(request);
  throw ApiError(503, drive_unavailable);
}

// Nothing is connected, so there is nothing to forget.
Response disconnect(ApiContext& ctx, Request& request) {
  ctx.authenticate(request);
  require_known_provider(request);
  return Response::no_content();
}

// The picker page opens in the user's browser, without a token.
Response picker_page(ApiContext&, Request&) {
  Response response;
  response.status = 503;
  response.content_type = "text/html; charset=utf-8";
  response.body = "<!doctype html><meta charset=\"utf-8\"><title>Google Drive</title><p>" +
                  html_escape(drive_unavailable) + "</p>\n";
  return response;
}

}  // namespace

void add_integration_routes(Router& router, ApiContext& ctx) {
  router.add("GET", "/auth/{}/status", [&ctx](Request& r) { return status(ctx, r); });
  router.add("GET", "/auth/{}/url", [&ctx](Request& r) { return connect_url(ctx, r); });
  router.add("DELETE", "/auth/{}", [&ctx](Request& r) { return disconnect(ctx, r); });
  router.add("GET", "/integrations/gdrive/picker-token",
             [&ctx](Request& r) { return unavailable(ctx, r); });
  router.add("POST", "/integrations/gdrive/picker-session",
             [&ctx](Request& r) { return unavailable(ctx, r); });
  router.add("GET", "/integrations/gdrive/picker-result/{}",
             [&ctx](Request& r) { return unavailable(ctx, r); });
  router.add("GET", "/integrations/gdrive/picker",
             [&ctx](Request& r) { return picker_page(ctx, r); });
}

}  // namespace trovek::service
