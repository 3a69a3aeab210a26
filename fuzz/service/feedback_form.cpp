// The feedback form as the service's page posts it back: the page it names as its origin, the
// form's fields, the check of what the person typed, and the page shown again with them.
// Input: the Origin up to the first newline (none when empty), then the form body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "pages/feedback_page.hpp"
#include "pages/page.hpp"
#include "support/posted_form.hpp"
#include "util/text.hpp"

namespace {

using namespace trovek::service;

void fail(const char* what) {
  std::cerr << "feedback form: " << what << "\n";
  std::abort();
}

bool plain_word(const std::string& text) {
  return text.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-+_") ==
         std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Request request = trovek::fuzz::posted_form(
      std::string_view(reinterpret_cast<const char*>(data), size), "/feedback");
  if (!posted_from_own_page(request)) return 0;

  FeedbackForm form = read_feedback_form(parse_form(request.body));
  if (!plain_word(form.app) || form.app.size() > 20) fail("an app name that is not a short word");
  if (!plain_word(form.version) || form.version.size() > 40) {
    fail("a version that is not a short word");
  }
  form.error = feedback_problem(form);
  if (form.error.empty()) {
    if (!valid_utf8(form.message) || form.message.size() > max_feedback_message ||
        std::string(trim(form.message)).empty()) {
      fail("an empty, overlong or non-UTF-8 message was taken");
    }
    if (!form.reply_to.empty() && !valid_email(to_lower(form.reply_to))) {
      fail("a reply address that is not one was taken");
    }
  }
  std::string page = render_feedback_page(form);
  if (!valid_utf8(page)) fail("the page is not UTF-8");
  FeedbackForm harmless = form;
  harmless.message = trovek::fuzz::without_markup(form.message);
  harmless.reply_to = trovek::fuzz::without_markup(form.reply_to);
  if (!trovek::fuzz::same_markup(page, render_feedback_page(harmless))) {
    fail("the page shows typed text unescaped");
  }
  return 0;
}
