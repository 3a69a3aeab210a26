#pragma once
// The whole service in the fuzzing process: the real App over a fresh data folder, with fixed
// secrets so that seeds can carry the anon key, and requests answered by calling it directly.
// An answer of 500 means a handler failed on input it should have refused: that aborts, so the
// fuzzer keeps the input.

#include <filesystem>
#include <memory>
#include <string>

#include "app.hpp"

namespace trovek::fuzz {

class InProcessService {
 public:
  // The anon key every seed uses as `apikey`.
  static constexpr const char* anon_key = "fuzz-anon-key";

  InProcessService();
  ~InProcessService();

  // Reads the head as the server does, then answers the request with `body`.
  service::Response call(const boost::beast::http::request_header<>& head, std::string body);
  service::Response call(const std::string& method, const std::string& target, std::string body,
                         const std::string& bearer = {});

  // Signs in through the sign-in page and the PKCE exchange; answers the access token.
  std::string sign_in(const std::string& email);

  service::App& app() { return *app_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<service::App> app_;
};

}  // namespace trovek::fuzz
