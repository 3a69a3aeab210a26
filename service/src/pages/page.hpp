#pragma once
// The service's own HTML pages (sign-in, feedback): one look, and one set of headers that keeps
// them from being framed or loading anything.

#include <string>

#include "http/message.hpp"

namespace trovek::service {

// A whole document: `main_html` (already escaped) inside the page's card.
std::string render_page(const std::string& title, const std::string& main_html);

// A hidden form field, its value escaped.
std::string hidden_field(const char* name, const std::string& value);

Response page_response(std::string html, unsigned status);

// A browser says which page a form comes from (Origin, or else Referer); only the service's
// own pages may post its forms, so another site cannot post them behind someone's back. A
// client that names no page is not a browser and cannot be led to post it.
bool posted_from_own_page(const Request& request);

}  // namespace trovek::service
