#pragma once
// The service's own sign-in page: no outside identity provider is reachable, so a person
// signs in with an e-mail address and a display name.

#include <string>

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

// `service_host` names this service on the page (the request's Host).
std::string render_sign_in_page(const SignInForm& form, const std::string& service_host);

}  // namespace trovek::service
