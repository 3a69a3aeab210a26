/*
 * Builds the small HTML page the sign-in listener shows in the browser: a fixed head, the title,
 * one of three theme variable blocks, a shared stylesheet, a decorative background and the
 * caller's body. page picks the variables through theme_variables and appends kStyle after them.
 * The style's var() references then resolve against whichever theme's :root block came first. The
 * page's look changes with the theme only through those variables.
 */
#include "oauth/oauth.hpp"

namespace trovek::oauth {
namespace {

// The colours of each UI theme, as variables on :root.
constexpr std::string_view kMidnight =
    ":root{color-scheme:dark;--ground:#000000;--ink:#f0f6fc;--ink-soft:#8b949e;--ink-dim:#484f58;"
    "--accent:188,140,255;--ring-alpha:0.20;--glow:rgba(0,0,0,0.80)}";
constexpr std::string_view kRoyal =
    ":root{color-scheme:light;--ground:#F8F4EA;--ink:#17233A;--ink-soft:#3E5474;--ink-dim:#7787A5;"
    "--accent:142,31,47;--ring-alpha:0.26;--glow:rgba(23,35,58,0.10)}";
constexpr std::string_view kSakura =
    ":root{color-scheme:light;--ground:#FFFAFB;--ink:#3B2B2E;--ink-soft:#7A5C63;--ink-dim:#A88088;"
    "--accent:158,59,87;--ring-alpha:0.24;--glow:rgba(59,43,46,0.10)}";

// Three rings grow out of the centre under a veil that fades them into the ground; the text
// rises into place above both. With reduced motion the rings stand still and the text only fades.
constexpr std::string_view kStyle =
    "*{box-sizing:border-box;margin:0}"
    "body{font-family:Inter,system-ui,-apple-system,\"Segoe UI\",Roboto,\"Helvetica Neue\","
    "Arial,sans-serif;min-height:100vh;display:flex;align-items:center;justify-content:center;"
    "overflow:hidden;text-align:center;background:var(--ground);color:var(--ink);"
    "animation:page-in 420ms ease-out both}"
    ".well,.veil{position:fixed;inset:0;pointer-events:none}"
    ".ring{position:absolute;left:50%;top:50%;width:124vmax;height:52vmax;margin:-26vmax 0 0 "
    "-62vmax;"
    "border:1px solid rgba(var(--accent),var(--ring-alpha));border-radius:50%;opacity:0;"
    "transform:scale(.06);animation:ring 9s linear infinite}"
    ".ring:nth-child(2){animation-delay:-3s}"
    ".ring:nth-child(3){animation-delay:-6s}"
    ".veil{background:radial-gradient(ellipse 74% 66% at 50% 50%,transparent 32%,var(--ground) "
    "92%)}"
    "main{position:relative;z-index:1;max-width:360px;padding:0 30px;"
    "animation:rise 520ms cubic-bezier(.2,.7,.3,1) 90ms both}"
    "h1{font-size:24px;font-weight:600;letter-spacing:-.022em;text-shadow:0 2px 24px var(--glow)}"
    "p{font-size:13.5px;line-height:1.5;color:var(--ink-soft);margin-top:9px}"
    ".foot{font-size:11.5px;color:var(--ink-dim);margin-top:13px}"
    "@keyframes page-in{from{opacity:0}}"
    "@keyframes ring{0%{transform:scale(.06);opacity:0}34%{opacity:1}"
    "100%{transform:scale(1);opacity:0}}"
    "@keyframes rise{from{opacity:0;transform:translateY(7px)}}"
    "@keyframes fade{from{opacity:0}}"
    "@media (prefers-reduced-motion:reduce){.ring{animation:none;transform:scale(.55);opacity:.7}"
    "main{animation-name:fade}}";

// Matching is exact and case-sensitive. "Royal", the empty string and any other text fall through
// to midnight, so the theme argument itself never reaches the output.
std::string_view theme_variables(std::string_view theme) {
  if (theme == "royal") return kRoyal;
  if (theme == "sakura") return kSakura;
  return kMidnight;
}

}  // namespace

std::string page(std::string_view theme, std::string_view title, std::string_view body_html) {
  std::string out =
      "<!doctype html><meta charset=utf-8>"
      "<meta name=viewport content=\"width=device-width,initial-scale=1\"><title>";
  // The title is appended as given, with no escaping, so it must already be valid HTML text.
  out += title;
  out += "</title><style>";
  out += theme_variables(theme);
  // kStyle must follow the theme block because its rules read --ground, --ink, --accent and the
  // rest through var(). Its .ring and .veil rules style the divs appended next.
  out += kStyle;
  // Exactly three ring divs: the style offsets the second and third by -3s and -6s of the 9s
  // cycle, so a new ring starts every three seconds.
  out +=
      "</style><div class=well><div class=ring></div><div class=ring></div><div class=ring></div>"
      "</div><div class=veil></div><main>";
  out += body_html;
  // The document ends at </main>. The body and html end tags are left implicit, which HTML allows.
  out += "</main>";
  return out;
}

}  // namespace trovek::oauth
