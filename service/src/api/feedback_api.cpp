// The feedback page: opened from the app's Settings in the browser, without a token.

#include "api/routes.hpp"
#include "pages/feedback_page.hpp"
#include "pages/page.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace trovek::service {

namespace {

// Shows the form with any fields the query fills in already, so the app can open it prefilled.
Response feedback_page(ApiContext&, Request& request) {
  return page_response(render_feedback_page(read_feedback_form(request.query)), 200);
}

// No token is asked for. The post's source is checked before the form is read; a form with a
// problem is shown again, with the entries kept and a 400 status. The reply address is stored
// lowercased, or as null when it is empty.
Response send_feedback(ApiContext& ctx, Request& request) {
  if (!posted_from_own_page(request)) {
    throw ApiError(403, "The feedback form was posted from another site");
  }
  FeedbackForm form = read_feedback_form(parse_form(request.body));
  form.error = feedback_problem(form);
  if (!form.error.empty()) return page_response(render_feedback_page(form), 400);
  ctx.store.write([&](Connection& c) {
    auto q = c.sql(
        "INSERT INTO feedback (received_at, app, version, message, reply_to)"
        " VALUES (?1, ?2, ?3, ?4, ?5)");
    q->bind(1, iso_time(now_ms())).bind(2, form.app).bind(3, form.version).bind(4, form.message);
    form.reply_to.empty() ? q->bind_null(5) : q->bind(5, to_lower(form.reply_to));
    q->step();
  });
  return page_response(render_feedback_thanks(), 200);
}

}  // namespace

void add_feedback_routes(Router& router, ApiContext& ctx) {
  router.add("GET", "/feedback", [&ctx](Request& r) { return feedback_page(ctx, r); });
  router.add("POST", "/feedback", [&ctx](Request& r) { return send_feedback(ctx, r); });
}

}  // namespace trovek::service
