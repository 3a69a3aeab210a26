/*
 * Reads, checks and renders the feedback form. `read_feedback_form` reduces the app name and
 * version to short plain words and trims `reply_to`. `feedback_problem` returns the first problem
 * found, which the page shows above the form. `render_feedback_page` carries `app` and `v` as
 * hidden fields, so a repost after an error keeps them. Every value put into the page is escaped.
 */
#include "pages/feedback_page.hpp"

#include <algorithm>

#include "pages/page.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

// Letters, digits and . - + _ , up to `longest` bytes; anything else is dropped.
std::string plain_word(const std::string& text, std::size_t longest) {
  // A value that is too long is dropped whole, not cut short.
  if (text.size() > longest) return {};
  // An empty value passes, so it stays empty. For example, "1.2.3-beta" is kept, while "1.2 beta"
  // is dropped because of the space.
  bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '+' || c == '_';
  });
  return plain ? text : std::string();
}

// Tabs and line breaks belong in a message; other control characters do not.
bool has_stray_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    // DEL counts as a control character. Bytes of 0x80 and above pass, so multi-byte UTF-8 text is
    // allowed.
    return (byte < 0x20 && c != '\n' && c != '\r' && c != '\t') || byte == 0x7f;
  });
}

}  // namespace

FeedbackForm read_feedback_form(const std::map<std::string, std::string>& params) {
  // The message is kept as typed, not trimmed, and `error` starts empty.
  return {plain_word(form_value(params, "app"), 20), plain_word(form_value(params, "v"), 40),
          form_value(params, "message"), std::string(trim(form_value(params, "reply_to"))), ""};
}

std::string feedback_problem(const FeedbackForm& form) {
  // UTF-8 is checked first, so the later checks and messages only ever see valid text.
  if (!valid_utf8(form.message) || !valid_utf8(form.reply_to)) {
    return "The form must be sent as UTF-8 text.";
  }
  if (trim(form.message).empty()) return "Write what happened or what you would like.";
  // The limit is counted in bytes, so a message in multi-byte script reaches it with fewer
  // characters.
  if (form.message.size() > max_feedback_message) {
    return "The message is too long: keep it under " + std::to_string(max_feedback_message) +
           " characters.";
  }
  if (has_stray_control(form.message)) return "The message cannot hold control characters.";
  // Only the check uses the lowercased address; `reply_to` keeps its case.
  if (!form.reply_to.empty() && !valid_email(to_lower(form.reply_to))) {
    return "Enter an e-mail address such as ann@example.com, or leave it empty.";
  }
  return {};
}

std::string render_feedback_page(const FeedbackForm& form) {
  std::string main;
  main += "<p class=\"badge\">Feedback</p><h1>Tell us what you think</h1>";
  main +=
      "<p class=\"lead\">Report a problem or suggest an idea. It goes to whoever runs this "
      "Trovek service";
  // The version appears only when `plain_word` kept it.
  if (!form.version.empty())
    main += ", with the version of your app (" + html_escape(form.version) + ")";
  main += ".</p>";
  if (!form.error.empty()) {
    main += "<p class=\"error\" role=\"alert\">" + html_escape(form.error) + "</p>";
  }
  main += "<form method=\"post\" action=\"/feedback\">";
  main += hidden_field("app", form.app);
  main += hidden_field("v", form.version);
  main += "<label for=\"message\">What happened, or what would you like?</label>";
  main += "<textarea id=\"message\" name=\"message\" required autofocus maxlength=\"" +
          std::to_string(max_feedback_message) + "\">" +
          html_escape(valid_utf8(form.message) ? form.message : std::string()) + "</textarea>";
  main += "<label for=\"reply_to\">E-mail address for a reply (optional)</label>";
  main +=
      "<input id=\"reply_to\" name=\"reply_to\" type=\"email\" autocomplete=\"email\" "
      "maxlength=\"254\" value=\"" +
      html_escape(valid_utf8(form.reply_to) ? form.reply_to : std::string()) + "\">";
  main +=
      "<div class=\"actions\"><button id=\"send\" class=\"primary\" type=\"submit\">Send"
      "</button></div></form>";
  return render_page("Trovek feedback", main);
}

std::string render_feedback_thanks() {
  return render_page("Trovek feedback",
                     "<p class=\"badge\">Feedback</p><h1>Thank you</h1>"
                     "<p class=\"done\" role=\"status\">Your message was received. You can close "
                     "this page.</p>");
}

}  // namespace trovek::service
