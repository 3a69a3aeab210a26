// The change feed: everything that changed in the account since a cursor, page by page.

#include "api/routes.hpp"

namespace trovek::service {

namespace {

// Most entries one page of the feed carries.
constexpr std::size_t page_size = 500;

Response changes(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  std::int64_t since = 0;
  if (const std::string* text = request.query_value("since"); text != nullptr && !text->empty()) {
    // Eighteen digits always fit an int64, whose largest value has 19, so stoll cannot overflow
    // here; a sign, a space or any other character gets 400 instead.
    bool digits = text->size() <= 18 && text->find_first_not_of("0123456789") == std::string::npos;
    if (!digits) throw ApiError(400, "`since` must be a cursor from an earlier page, or 0");
    since = std::stoll(*text);
  }
  auto page = ctx.store.read(
      [&](Connection& c) { return feed_page(c, caller.account_id, since, page_size); });
  // When feed_page answers nothing, the cursor is older than what the feed still holds, so the
  // client must start again from 0.
  if (!page) {
    throw ApiError(410,
                   "The change feed no longer reaches back to this cursor; start again from 0");
  }
  return Response::json_text(std::move(*page));
}

}  // namespace

void add_sync_routes(Router& router, ApiContext& ctx) {
  router.add("GET", "/sync/changes", [&ctx](Request& r) { return changes(ctx, r); });
}

}  // namespace trovek::service
