/*
 * Runs the real App inside the fuzzing process over a temporary folder and answers requests by
 * calling it directly. The head-taking call turns a request head into the App's request, routes
 * its body into a file or the request, and captures the answer the App hands back, aborting on a
 * 500. The method-and-target call builds such a head with the anon key and host, and sign_in
 * chains two of those calls to get an access token.
 */
#include "support/in_process_service.hpp"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "http/server.hpp"
#include "log/log.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace trovek::fuzz {

namespace http = boost::beast::http;
using service::Response;

namespace {

std::filesystem::path fresh_folder() {
  // mkdtemp replaces the trailing XXXXXX in place, so pattern ends up holding the folder it
  // created.
  std::string pattern = (std::filesystem::temp_directory_path() / "trovek-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The value of `name` in a "name=value&…" text, decoded.
std::string form_value(const std::string& text, const std::string& name) {
  auto pairs = service::parse_form(text);
  auto it = pairs.find(name);
  // A missing name throws rather than answering empty, so a broken sign-in stops at once.
  if (it == pairs.end()) throw std::runtime_error("no " + name + " in " + text);
  return it->second;
}

}  // namespace

InProcessService::InProcessService() : folder_(fresh_folder()) {
  // Only failures are worth a line: they come right before an abort.
  ::setenv("TROVEK_LOG", "error", 0);
  trovek::log::init_from_env();
  service::Config config;
  config.data_dir = folder_;
  config.storage_dir = folder_ / "storage";
  config.threads = 1;
  service::Secrets secrets{std::string(32, 's'), anon_key, std::string(32, 't')};
  app_ = std::make_unique<service::App>(std::move(config), std::move(secrets));
}

InProcessService::~InProcessService() {
  // The App is dropped before its folder is removed, since its data lives there.
  app_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

Response InProcessService::call(const http::request_header<>& head, std::string body) {
  service::Request request = service::request_of(head, true);
  service::BodyRoute route = app_->route_body(request);
  // A refusal from routing is answered before the body is looked at.
  if (route.refusal) return std::move(*route.refusal);
  if (!route.file.empty()) {
    // A signed upload: the server would have streamed exactly `size` bytes into the file.
    if (body.size() != route.size) return Response::json({{"detail", "size"}}, 400);
    std::FILE* file = std::fopen(route.file.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + route.file.string());
    std::fwrite(body.data(), 1, body.size(), file);
    std::fclose(file);
    request.body_file = route.file;
  } else {
    request.body = std::move(body);
  }
  Response answer;
  bool answered = false;
  // The callback captures locals by reference, so only an answer given before handle returns is
  // seen.
  app_->handle(request, [&](Response response) {
    answer = std::move(response);
    answered = true;
  });
  // Answers that wait on the network (link titles) never come here: nothing is fetched.
  if (!answered) return Response::no_content();
  // Aborting here makes the fuzzer keep the input that led to the failing handler.
  if (answer.status == 500) {
    std::fprintf(stderr, "%s %s answered 500: %s\n", request.method.c_str(), request.path.c_str(),
                 answer.body.c_str());
    std::abort();
  }
  return answer;
}

Response InProcessService::call(const std::string& method, const std::string& target,
                                std::string body, const std::string& bearer) {
  http::request_header<> head;
  head.method_string(method);
  head.target(target);
  head.version(11);
  head.set("apikey", anon_key);
  head.set(http::field::host, "127.0.0.1:8787");
  // With an empty bearer, no Authorization header is sent, so the request goes as anyone without a
  // sign-in.
  if (!bearer.empty()) head.set(http::field::authorization, "Bearer " + bearer);
  return call(head, std::move(body));
}

std::string InProcessService::sign_in(const std::string& email) {
  const std::string verifier = std::string(48, 'v');
  // The challenge is the base64url SHA-256 of the verifier, which matches
  // code_challenge_method=s256 in the form below.
  const std::string challenge = service::base64url_encode(service::sha256(verifier));
  Response page = call("POST", "/auth/v1/authorize",
                       "provider=email&redirect_to=http%3A%2F%2Flocalhost%3A1421&code_challenge=" +
                           challenge + "&code_challenge_method=s256&email=" +
                           service::percent_encode(email) + "&name=Fuzz");
  std::string location;
  for (const auto& [name, value] : page.headers) {
    if (name == "Location") location = value;
  }
  if (page.status != 303 || location.find('?') == std::string::npos) {
    throw std::runtime_error("sign-in page answered " + std::to_string(page.status));
  }
  const std::string code = form_value(location.substr(location.find('?') + 1), "code");
  Response tokens =
      call("POST", "/auth/v1/token?grant_type=pkce",
           nlohmann::json{{"auth_code", code}, {"code_verifier", verifier}}.dump());
  if (tokens.status != 200) throw std::runtime_error("token exchange: " + tokens.body);
  return nlohmann::json::parse(tokens.body)["access_token"].get<std::string>();
}

}  // namespace trovek::fuzz
