// The sign-in form as the service's page posts it back: the page it names as its origin, the
// form's fields, the check of the page's parameters and of what the person typed, and the page
// shown again with them. Input: the Origin up to the first newline (none when empty), then the
// form body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <variant>

#include "auth/sign_in_page.hpp"
#include "pages/page.hpp"
#include "support/posted_form.hpp"
#include "util/text.hpp"

namespace {

using namespace trovek::service;

void fail(const char* what) {
  std::cerr << "sign-in form: " << what << "\n";
  std::abort();
}

// What a person typed comes back escaped, never as markup.
void check_shown_escaped(const SignInForm& form, const std::string& page) {
  SignInForm harmless = form;
  harmless.email = trovek::fuzz::without_markup(form.email);
  harmless.name = trovek::fuzz::without_markup(form.name);
  if (!trovek::fuzz::same_markup(page, render_sign_in_page(harmless, "127.0.0.1:8787"))) {
    fail("the page shows typed text unescaped");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const RedirectAllowList redirects({"http://127.0.0.1:1421", "https://app.example/auth"});
  Request request = trovek::fuzz::posted_form(
      std::string_view(reinterpret_cast<const char*>(data), size), "/auth/v1/authorize");
  if (!posted_from_own_page(request)) return 0;

  auto params = parse_form(request.body);
  auto read = read_sign_in_form(params, redirects);
  if (const auto* problem = std::get_if<std::string>(&read)) {
    if (problem->empty()) fail("a refusal without a reason");
    return 0;
  }
  SignInForm form = std::get<SignInForm>(std::move(read));
  for (const auto& [name, value] : params) {
    if (!valid_utf8(name) || !valid_utf8(value) || value.size() > max_form_value) {
      fail("a field that is not short UTF-8 was taken");
    }
  }
  if (!redirects.allows(form.redirect_to)) fail("a redirect the list does not allow was taken");

  form.email = std::string(trim(params["email"]));
  form.name = std::string(trim(params["name"]));
  form.error = entry_problem(form);
  if (form.error.empty()) {
    for (unsigned char c : form.name) {
      if (c < 0x20 || c == 0x7f) fail("a name with a control character was taken");
    }
    if (form.name.empty() || form.email.find('@') == std::string::npos) {
      fail("an empty name or an address without @ was taken");
    }
  }
  std::string page = render_sign_in_page(form, "127.0.0.1:8787");
  if (!valid_utf8(page)) fail("the page is not UTF-8");
  check_shown_escaped(form, page);
  return 0;
}
