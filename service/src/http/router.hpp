#pragma once
// Maps a method and a path pattern ("/notes/{}") to a handler. Path segments are split before
// decoding, so an id holding an encoded "/" stays one segment.

#include <functional>
#include <string>
#include <vector>

#include "http/message.hpp"

namespace trovek::service {

using Handler = std::function<Response(Request&)>;

class Router {
 public:
  void add(std::string method, const std::string& pattern, Handler handler);
  // Fills request.params; answers 404 for an unknown path and 405 for a known path with
  // another method.
  Response dispatch(Request& request) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;  // "{}" captures one segment
    Handler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace trovek::service
