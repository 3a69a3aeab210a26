#include "auth/sign_in_page.hpp"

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

}  // namespace trovek::service
