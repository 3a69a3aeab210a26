/*
 * Matches a request against routes in the order they were added. A route matches when it has the
 * same number of segments and each segment is equal, with "{}" taking any non-empty segment. The
 * first match on both path and method handles the request. Routes that match the path under
 * another method are collected for a 405 with an Allow header; when there are none, the answer is
 * 404.
 */
#include "http/router.hpp"

#include <string_view>

#include "text/percent.hpp"

namespace trovek::service {

namespace {

// One leading slash is stripped and empty segments are kept: "/notes/" gives ["notes", ""], so a
// trailing slash adds a segment that "{}" will not match.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (true) {
    std::size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

}  // namespace

void Router::add(std::string method, const std::string& pattern, Handler handler) {
  Route route{std::move(method), {}, std::move(handler)};
  for (auto segment : split_path(pattern)) route.segments.emplace_back(segment);
  routes_.push_back(std::move(route));
}

Response Router::dispatch(Request& request) const {
  auto segments = split_path(request.path);
  std::string allowed;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      match = route.segments[i] == "{}" ? !segments[i].empty() : route.segments[i] == segments[i];
    }
    if (!match) continue;
    if (route.method != request.method) {
      allowed += (allowed.empty() ? "" : ", ") + route.method;
      continue;
    }
    request.params.clear();
    // Captures are stored left to right and decoded only now, once the route is known.
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (route.segments[i] == "{}")
        request.params.push_back(text::percent_decode(segments[i], false));
    }
    return route.handler(request);
  }
  if (!allowed.empty()) {
    Response response = Response::json(
        ApiError(405, "Method " + request.method + " is not allowed here").body(), 405);
    response.headers.emplace_back("Allow", allowed);
    return response;
  }
  return Response::json(ApiError(404, "Not found").body(), 404);
}

}  // namespace trovek::service
