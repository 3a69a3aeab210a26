/*
 * Renders the sign-in form and reads it back. render_sign_in_page writes the sign-in request's
 * values as hidden fields beside the e-mail and name inputs. read_sign_in_form checks the
 * submitted request values and the redirect target, and entry_problem checks what the person
 * typed. Problems come back as text to show, not as exceptions.
 */
#include "auth/sign_in_page.hpp"

#include "pages/page.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "util/web_address.hpp"

namespace trovek::service {

std::string render_sign_in_page(const SignInForm& form, const std::string& service_host) {
  std::string back_to = form.redirect_to;
  if (auto url = parse_web_address(form.redirect_to)) {
    back_to = url->host + (url->port.empty() ? "" : ":" + url->port);
  }
  std::string main;
  main += "<p class=\"badge\">Local sign-in</p><h1>Sign in to Trovek</h1>";
  main += "<p class=\"lead\">This is the sign-in page of your own Trovek service (" +
          html_escape(service_host) +
          "), not Google's. No outside account is used: enter an e-mail address and the name "
          "to show. Signing in with an address for the first time creates its account.</p>";
  // A previous problem is shown above the inputs, with role alert.
  if (!form.error.empty()) {
    main += "<p class=\"error\" role=\"alert\">" + html_escape(form.error) + "</p>";
  }
  main += "<form method=\"post\" action=\"/auth/v1/authorize\">";
  // The sign-in request travels through the POST in hidden fields, so it can be read and checked
  // again.
  main += hidden_field("provider", form.provider);
  main += hidden_field("redirect_to", form.redirect_to);
  main += hidden_field("code_challenge", form.code_challenge);
  main += hidden_field("code_challenge_method", form.code_challenge_method);
  main += "<label for=\"email\">E-mail address</label>";
  main +=
      "<input id=\"email\" name=\"email\" type=\"email\" required autocomplete=\"email\" "
      "autofocus maxlength=\"254\" value=\"" +
      html_escape(form.email) + "\">";
  main += "<label for=\"name\">Display name</label>";
  main +=
      "<input id=\"name\" name=\"name\" type=\"text\" required autocomplete=\"name\" "
      "maxlength=\"200\" value=\"" +
      html_escape(form.name) + "\">";
  // Sign in comes first so that Enter submits it; the row is drawn in reverse.
  main += "<div class=\"actions\">";
  main +=
      "<button id=\"sign-in\" class=\"primary\" type=\"submit\" name=\"action\" "
      "value=\"sign-in\">Sign in</button>";
  // formnovalidate lets Cancel submit even while the required inputs are empty.
  main +=
      "<button id=\"cancel\" type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>"
      "Cancel</button>";
  main += "</div></form>";
  main += "<p class=\"foot\">You'll go back to " + html_escape(back_to) + " afterwards.</p>";
  return render_page("Sign in to Trovek", main);
}

std::variant<SignInForm, std::string> read_sign_in_form(
    const std::map<std::string, std::string>& params, const RedirectAllowList& redirects) {
  for (const auto& [name, value] : params) {
    // Every name and value is checked before any is used, and one bad entry refuses the whole
    // form.
    if (!valid_utf8(name) || !valid_utf8(value) || value.size() > max_form_value) {
      return "Every value of the form must be UTF-8 text of at most " +
             std::to_string(max_form_value) + " bytes";
    }
  }
  // The remaining fields start empty.
  SignInForm form{form_value(params, "provider"),
                  form_value(params, "redirect_to"),
                  form_value(params, "code_challenge"),
                  form_value(params, "code_challenge_method"),
                  "",
                  "",
                  ""};
  if (form.provider.empty()) return std::string("`provider` is required");
  // An empty redirect, or one outside the allow list, is refused before the challenge is looked
  // at.
  if (form.redirect_to.empty() || !redirects.allows(form.redirect_to)) {
    return std::string("`redirect_to` is not an address this service may send you back to");
  }
  // A challenge of 43 to 128 characters that decodes as base64url passes; a base64url SHA-256
  // digest without padding is exactly 43 characters.
  bool challenge_ok = form.code_challenge.size() >= 43 && form.code_challenge.size() <= 128 &&
                      base64url_decode(form.code_challenge).has_value();
  if (!challenge_ok) return std::string("`code_challenge` must be a PKCE S256 challenge");
  // Compared case-insensitively: "S256" and "s256" both pass, and an empty method fails.
  if (to_lower(form.code_challenge_method) != "s256") {
    return std::string("Only the S256 code challenge method is supported");
  }
  return form;
}

std::string entry_problem(const SignInForm& form) {
  // The address is lowered before the check. An empty answer means the entries are acceptable.
  if (!valid_email(to_lower(form.email))) return "Enter an e-mail address such as ann@example.com.";
  if (form.name.empty()) return "Enter the name to show.";
  // Counts bytes, not characters: 100 two-byte characters already reach 200.
  if (form.name.size() > 200) return "The name is too long.";
  if (has_control_character(form.name)) return "The name cannot hold control characters.";
  return {};
}

}  // namespace trovek::service
