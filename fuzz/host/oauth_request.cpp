// What a browser (or anything else on this machine) sends to the sign-in listener: the request
// head, from which the listener takes the code or the error of the redirect. What it takes is
// valid UTF-8 (it goes to the page as a JSON string).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "oauth/oauth.hpp"

namespace {

void expect_text(const std::optional<std::string>& value) {
  if (!value) return;
  try {
    (void)nlohmann::json(*value).dump();
  } catch (const nlohmann::json::exception& e) {
    std::fprintf(stderr, "the listener took text that is not UTF-8: %s\n", e.what());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const trovek::oauth::Redirect redirect = trovek::oauth::redirect_of(head);
  expect_text(redirect.code);
  expect_text(redirect.error);
  if (redirect.code && redirect.error) std::abort();  // the code wins; the error is not read
  return 0;
}
