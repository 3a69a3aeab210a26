#pragma once
// The feedback page the app's Settings open in the browser: a person writes what went wrong or
// what they would like, and the service keeps it for whoever runs it.

#include <map>
#include <string>

namespace trovek::service {

struct FeedbackForm {
  // What the app says of itself (`app`, `v`); a value that is not a short plain word is dropped
  // rather than refused, since the person cannot correct it.
  std::string app;
  std::string version;
  // What the person typed, shown again with `error` when it could not be used.
  std::string message;
  std::string reply_to;
  std::string error;
};

// The longest message kept (bytes).
inline constexpr std::size_t max_feedback_message = 10000;

// The page's query, or the form it posts back.
FeedbackForm read_feedback_form(const std::map<std::string, std::string>& params);

// What is wrong with what the person typed, for them to correct; empty when it can be kept.
std::string feedback_problem(const FeedbackForm& form);

std::string render_feedback_page(const FeedbackForm& form);
std::string render_feedback_thanks();

}  // namespace trovek::service
