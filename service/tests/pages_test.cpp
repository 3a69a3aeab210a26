/*
 * Calls the feedback form reader, its problem check and its page renderer directly, with no
 * running service. The form is read from a map of field names to raw strings. feedback_problem
 * returns an empty string when the form is usable, and render_feedback_page draws the form
 * together with any error stored on it.
 */
#include <gtest/gtest.h>

#include "pages/feedback_page.hpp"

namespace trovek::service {
namespace {

TEST(FeedbackForm, KeepsWhatTheAppSaysOfItselfOnlyWhenItIsAPlainWord) {
  struct Case {
    const char* name;
    std::string app, version, kept_app, kept_version;
  };
  // app and version are kept only when they are short plain tokens. Markup, 21 app characters or
  // 41 version characters make the field empty rather than trimmed. The build suffix row shows
  // that -, + and . count as plain.
  const std::vector<Case> cases = {
      {"the app's own values", "linux", "0.3.7", "linux", "0.3.7"},
      {"a build suffix", "linux", "0.4.0-beta+12", "linux", "0.4.0-beta+12"},
      {"markup", "<b>linux</b>", "0.3.7\"><script>", "", ""},
      {"too long", std::string(21, 'a'), std::string(41, '1'), "", ""},
      {"absent", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedbackForm form = read_feedback_form({{"app", c.app}, {"v", c.version}});
    EXPECT_EQ(form.app, c.kept_app);
    EXPECT_EQ(form.version, c.kept_version);
  }
}

TEST(FeedbackForm, SaysWhatThePersonMustCorrect) {
  struct Case {
    const char* name;
    std::string message, reply_to;
    bool usable;
  };
  // max_feedback_message is inclusive: exactly that many bytes pass and one more fails. A reply
  // address with spaces around it is accepted, but whitespace alone does not count as a message.
  const std::vector<Case> cases = {
      {"a message", "The calendar forgets my week view.", "", true},
      {"lines and tabs", "Steps:\n\t1. open\r\n\t2. close", "", true},
      {"a reply address", "Idea", " Ann@Example.com ", true},
      {"the longest message", std::string(max_feedback_message, 'x'), "", true},
      {"nothing written", "", "", false},
      {"only spaces", "  \n ", "", false},
      {"one byte too long", std::string(max_feedback_message + 1, 'x'), "", false},
      {"a control character", "bell\a", "", false},
      {"not UTF-8", "caf\xe9", "", false},
      {"a reply address that is not one", "Idea", "ann at example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedbackForm form = read_feedback_form({{"message", c.message}, {"reply_to", c.reply_to}});
    EXPECT_EQ(feedback_problem(form).empty(), c.usable) << feedback_problem(form);
  }
}

TEST(FeedbackPage, ShowsWhatWasTypedAsTextOnly) {
  FeedbackForm form = read_feedback_form(
      {{"message", "</textarea><script>alert(1)</script>"}, {"reply_to", "\"><img src=x>"}});
  // The error is set so that the page renders its error block, which is checked below through
  // class="error".
  form.error = feedback_problem(form);
  std::string page = render_feedback_page(form);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  // The typed text must appear escaped, not dropped.
  EXPECT_NE(page.find("&lt;/textarea&gt;&lt;script&gt;"), std::string::npos);
  EXPECT_NE(page.find("class=\"error\""), std::string::npos);
}

}  // namespace
}  // namespace trovek::service
