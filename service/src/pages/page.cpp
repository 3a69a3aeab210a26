/*
 * Builds the shared frame of the service's HTML pages and checks their form posts. `render_page`
 * wraps a page's main markup in a full document with the inline style. That style must stay
 * inline, because the policy `page_response` sets allows only inline styles and loads nothing
 * else. `hidden_field` builds form fields, and `posted_from_own_page` checks that a post came from
 * the host it was sent to.
 */
#include "pages/page.hpp"

#include <utility>

#include "util/text.hpp"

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
input[type=email], input[type=text], textarea {
  display: block; width: 100%; margin: 0 0 16px; padding: 10px 12px; border-radius: 8px;
  border: 1px solid var(--border-strong); background: var(--input); color: var(--ink);
  font: inherit; outline: none;
}
input:focus, textarea:focus { border-color: var(--accent); box-shadow: 0 0 0 3px var(--accent-bg); }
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
button.primary { background: var(--accent); border-color: var(--accent); color: var(--on-accent); }
button.primary:hover { background: var(--accent-hover); }
textarea { min-height: 160px; resize: vertical; line-height: 1.45; }
.done { margin: 0; color: var(--ink-soft); }
.foot { margin: 20px 0 0; color: var(--ink-dim); font-size: 12px; text-align: center; }
)css";

}  // namespace

std::string render_page(const std::string& title, const std::string& main_html) {
  std::string page;
  // Reserves room for the head and style up front, so appending seldom reallocates.
  page.reserve(4000 + main_html.size());
  page += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
  page += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">";
  // The title is escaped here.
  page += "<meta name=\"color-scheme\" content=\"dark\"><title>" + html_escape(title) +
          "</title><style>";
  page += style;
  page += "</style></head><body><main>";
  // `main_html` goes in unescaped, so callers must escape any values they put into it.
  page += main_html;
  page += "</main></body></html>\n";
  return page;
}

std::string hidden_field(const char* name, const std::string& value) {
  // The value is escaped, but `name` goes in unescaped, so it must be plain markup-safe text.
  return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + html_escape(value) +
         "\">";
}

// The default status comes from the declaration in the header.
Response page_response(std::string html, unsigned status) {
  Response response;
  response.status = status;
  response.content_type = "text/html; charset=utf-8";
  response.body = std::move(html);
  // The page may not be framed (someone else's page clicking through it) nor load anything.
  // No form-action: it would also bind the sign-in's redirect back to the app.
  response.headers.emplace_back("Content-Security-Policy",
                                "default-src 'none'; style-src 'unsafe-inline'; "
                                "frame-ancestors 'none'; base-uri 'none'");
  response.headers.emplace_back("X-Frame-Options", "DENY");
  // Same-origin: the page's own form post carries its Origin (with no-referrer it would be
  // "null"), and nothing is told to other sites.
  response.headers.emplace_back("Referrer-Policy", "same-origin");
  return response;
}

// Origin is used when present, otherwise Referer. With neither header the post is allowed, and
// without a Host header it is refused.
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
