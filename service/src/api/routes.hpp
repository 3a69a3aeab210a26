#pragma once
// Each group of endpoints adds its routes to the router.

#include "api/context.hpp"
#include "http/router.hpp"

namespace trovek::service {

void add_auth_routes(Router& router, ApiContext& context);
void add_account_routes(Router& router, ApiContext& context);
void add_note_routes(Router& router, ApiContext& context);
void add_space_routes(Router& router, ApiContext& context);
void add_material_routes(Router& router, ApiContext& context);
void add_sync_routes(Router& router, ApiContext& context);

}  // namespace trovek::service
