#include "auth/sign_in_page.hpp"

#include <algorithm>

#include "util/crypto.hpp"
#include "util/text.hpp"
#include "util/web_address.hpp"

namespace trovek::service {

namespace {

// The app's Midnight look: black ground, raised card, violet accent.
constexpr const char* style = R"css(
:root {
  color-scheme: dark;
  --ground: #000; --card: #0d0d0d; --input: #191919; --border: #ffffff12;
  --border-strong: #ffffff24; --ink: #f0f6fc; --ink-soft: #8b949e; --ink-dim: #484f58;
  --accent: #bc8cff; --accent-hover: #c4b5fd; --accent-bg: #bc8cff1a; --on-accent: #0a0a0a;
  --danger: #e05252; --danger-bg: #e0525214;
}
* { box-sizing: border-box; }
html, body { margin: 0; height: 100%; }
body {
  display: flex; align-items: center; justify-content: center; min-height: 100vh;
  background: var(--ground); color: var(--ink);
  font: 14px/1.5 Inter, -apple-system, system-ui, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
  background-image: radial-gradient(ellipse 70% 50% at 50% 0%, var(--accent-bg), transparent 70%);
}
main {
  width: 100%; max-width: 400px; margin: 24px; padding: 32px 30px 26px;
  background: var(--card); border: 1px solid var(--border); border-radius: 14px;
  box-shadow: 0 24px 60px rgba(0, 0, 0, 0.6);
}
.badge {
  display: inline-block; margin: 0 0 14px; padding: 3px 10px; border-radius: 999px;
  background: var(--accent-bg); color: var(--accent); font-size: 12px; font-weight: 600;
  letter-spacing: 0.02em;
}
h1 { margin: 0 0 8px; font-size: 22px; font-weight: 600; letter-spacing: -0.022em; }
.lead { margin: 0 0 22px; color: var(--ink-soft); font-size: 13.5px; }
label { display: block; margin: 0 0 6px; font-size: 12.5px; font-weight: 500; color: var(--ink-soft); }
input[type=email], input[type=text] {
  display: block; width: 100%; margin: 0 0 16px; padding: 10px 12px; border-radius: 8px;
  border: 1px solid var(--border-strong); background: var(--input); color: var(--ink);
  font: inherit; outline: none;
}
input:focus { border-color: var(--accent); box-shadow: 0 0 0 3px var(--accent-bg); }
.error {
  margin: 0 0 16px; padding: 9px 12px; border-radius: 8px; font-size: 13px;
  background: var(--danger-bg); color: var(--danger); border: 1px solid #e0525240;
}
.actions { display: flex; flex-direction: row-reverse; gap: 10px; margin-top: 6px; }
button {
  flex: 1; padding: 10px 14px; border-radius: 8px; font: inherit; font-weight: 600;
  cursor: pointer; border: 1px solid var(--border-strong); background: transparent; color: var(--ink);
}
button:hover { background: #ffffff0a; }
#sign-in { background: var(--accent); border-color: var(--accent); color: var(--on-accent); }
#sign-in:hover { background: var(--accent-hover); }
.foot { margin: 20px 0 0; color: var(--ink-dim); font-size: 12px; text-align: center; }
)css";

std::string hidden(const char* name, const std::string& value) {
  return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + html_escape(value) +
         "\">";
}

}  // namespace

std::string render_sign_in_page(const SignInForm& form, const std::string& service_host) {
  std::string back_to = form.redirect_to;
  if (auto url = parse_web_address(form.redirect_to)) {
    back_to = url->host + (url->port.empty() ? "" : ":" + url->port);
  }
  std::string page;
  page.reserve(6000);
  page += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
  page += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">";
  page += "<meta name=\"color-scheme\" content=\"dark\"><title>Sign in to Trovek</title><style>";
  page += style;
  page += "</style></head><body><main>";
  page += "<p class=\"badge\">Local sign-in</p><h1>Sign in to Trovek</h1>";
  page += "<p class=\"lead\">This is the sign-in page of your own Trovek service (" +
          html_escape(service_host) +
          "), not Google's. No outside account is used: enter an e-mail address and the name "
          "to show. Signing in with an address for the first time creates its account.</p>";
  if (!form.error.empty()) {
    page += "<p class=\"error\" role=\"alert\">" + html_escape(form.error) + "</p>";
  }
  page += "<form method=\"post\" action=\"/auth/v1/authorize\">";
  page += hidden("provider", form.provider);
  page += hidden("redirect_to", form.redirect_to);
  page += hidden("code_challenge", form.code_challenge);
  page += hidden("code_challenge_method", form.code_challenge_method);
  page += "<label for=\"email\">E-mail address</label>";
  page +=
      "<input id=\"email\" name=\"email\" type=\"email\" required autocomplete=\"email\" "
      "autofocus maxlength=\"254\" value=\"" +
      html_escape(form.email) + "\">";
  page += "<label for=\"name\">Display name</label>";
  page +=
      "<input id=\"name\" name=\"name\" type=\"text\" required autocomplete=\"name\" "
      "maxlength=\"200\" value=\"" +
      html_escape(form.name) + "\">";
  // Sign in comes first so that Enter submits it; the row is drawn in reverse.
  page += "<div class=\"actions\">";
  page +=
      "<button id=\"sign-in\" type=\"submit\" name=\"action\" value=\"sign-in\">Sign in</button>";
  page +=
      "<button id=\"cancel\" type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>"
      "Cancel</button>";
  page += "</div></form>";
  page += "<p class=\"foot\">You'll go back to " + html_escape(back_to) + " afterwards.</p>";
  page += "</main></body></html>\n";
  return page;
}

namespace {

bool valid_email(const std::string& email) {
  if (email.size() > 254) return false;
  std::size_t at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= email.size()) return false;
  if (email.find('@', at + 1) != std::string::npos) return false;
  for (unsigned char c : email) {
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"') return false;
  }
  return email.find('.', at) != std::string::npos;
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::variant<SignInForm, std::string> read_sign_in_form(
    const std::map<std::string, std::string>& params, const RedirectAllowList& redirects) {
  for (const auto& [name, value] : params) {
    if (!valid_utf8(name) || !valid_utf8(value) || value.size() > max_form_value) {
      return "Every value of the form must be UTF-8 text of at most " +
             std::to_string(max_form_value) + " bytes";
    }
  }
  auto get = [&](const char* name) {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  };
  SignInForm form{get("provider"),
                  get("redirect_to"),
                  get("code_challenge"),
                  get("code_challenge_method"),
                  "",
                  "",
                  ""};
  if (form.provider.empty()) return std::string("`provider` is required");
  if (form.redirect_to.empty() || !redirects.allows(form.redirect_to)) {
    return std::string("`redirect_to` is not an address this service may send you back to");
  }
  bool challenge_ok = form.code_challenge.size() >= 43 && form.code_challenge.size() <= 128 &&
                      base64url_decode(form.code_challenge).has_value();
  if (!challenge_ok) return std::string("`code_challenge` must be a PKCE S256 challenge");
  if (to_lower(form.code_challenge_method) != "s256") {
    return std::string("Only the S256 code challenge method is supported");
  }
  return form;
}

std::string entry_problem(const SignInForm& form) {
  if (!valid_email(to_lower(form.email))) return "Enter an e-mail address such as ann@example.com.";
  if (form.name.empty()) return "Enter the name to show.";
  if (form.name.size() > 200) return "The name is too long.";
  if (has_control_character(form.name)) return "The name cannot hold control characters.";
  return {};
}

bool posted_from_own_page(const Request& request) {
  const std::string* origin = request.header("origin");
  const std::string* from = origin != nullptr ? origin : request.header("referer");
  if (from == nullptr) return true;
  const std::string* host = request.header("host");
  if (host == nullptr) return false;
  std::string page = to_lower(*from);
  for (const char* scheme : {"http://", "https://"}) {
    std::string own = scheme + to_lower(*host);
    if (page == own || page.rfind(own + "/", 0) == 0) return true;
  }
  return false;
}

}  // namespace trovek::service
