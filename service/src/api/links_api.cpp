// The title of a web page, for a saved link: fetched by the service, since pages in the app
// cannot read other sites.

#include "api/routes.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

constexpr std::size_t longest_address = 4096;

Response title(ApiContext& ctx, LinkTitles& titles, Request& request) {
  ctx.authenticate(request);
  const std::string* url = request.query_value("url");
  std::string address(url != nullptr ? trim(*url) : std::string_view());
  if (address.empty()) throw ApiError(400, "Give the page's address as `url`.");
  if (address.size() > longest_address) throw ApiError(400, "That address is too long.");
  return Response::later(
      [&titles, address](Reply reply) { titles.fetch(address, std::move(reply)); });
}

}  // namespace

void add_link_routes(Router& router, ApiContext& ctx, LinkTitles& titles) {
  router.add("GET", "/links/title", [&ctx, &titles](Request& r) { return title(ctx, titles, r); });
}

}  // namespace trovek::service
