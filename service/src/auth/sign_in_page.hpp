#pragma once
// The service's own sign-in page: no outside identity provider is reachable, so a person
// signs in with an e-mail address and a display name.

#include <map>
#include <string>
#include <variant>

#include "auth/redirects.hpp"
#include "http/message.hpp"

namespace trovek::service {

struct SignInForm {
  // Carried through the form unchanged and checked again when it comes back.
  std::string provider;
  std::string redirect_to;
  std::string code_challenge;
  std::string code_challenge_method;
  // What the person typed, shown again with `error` when it could not be used.
  std::string email;
  std::string name;
  std::string error;
};

// The longest value of the page's parameters and of its form (bytes).
inline constexpr std::size_t max_form_value = 4096;

// The page's parameters (its query, or the form it posts back), checked: the form, or what is
// wrong with them. A failure is an error of whoever built the link, so it is never answered
// with a redirect.
std::variant<SignInForm, std::string> read_sign_in_form(
    const std::map<std::string, std::string>& params, const RedirectAllowList& redirects);

// What is wrong with the e-mail address and name typed into the form (`email` and `name`),
// for the person to correct; empty when they can be used.
std::string entry_problem(const SignInForm& form);

// `service_host` names this service on the page (the request's Host).
std::string render_sign_in_page(const SignInForm& form, const std::string& service_host);

}  // namespace trovek::service
