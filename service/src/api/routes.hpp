/*
 * Declares the route registration functions, one per endpoint group. Each takes the router to fill
 * and the shared ApiContext; only the link group also takes a LinkTitles, which callers must
 * supply alongside the context.
 */
#pragma once
// Each group of endpoints adds its routes to the router.

#include "api/context.hpp"
#include "http/router.hpp"
#include "links/link_titles.hpp"

namespace trovek::service {

void add_auth_routes(Router& router, ApiContext& context);
void add_account_routes(Router& router, ApiContext& context);
void add_note_routes(Router& router, ApiContext& context);
void add_space_routes(Router& router, ApiContext& context);
void add_material_routes(Router& router, ApiContext& context);
void add_sync_routes(Router& router, ApiContext& context);
void add_storage_routes(Router& router, ApiContext& context);
void add_ink_backup_routes(Router& router, ApiContext& context);
void add_calendar_routes(Router& router, ApiContext& context);
void add_integration_routes(Router& router, ApiContext& context);
void add_feedback_routes(Router& router, ApiContext& context);
// LinkTitles is passed on its own rather than through the context, so whoever registers the link
// routes must hold one.
void add_link_routes(Router& router, ApiContext& context, LinkTitles& titles);

}  // namespace trovek::service
