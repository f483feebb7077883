#pragma once
// The command host's routes for the simulated desktop. The desktop belongs to the main loop, so
// every route runs there, one at a time with the commands.

#include <optional>

#include "http_server.h"
#include "main_loop.h"
#include "platform/sim/sim_platform.h"

namespace halyx::cmdhost {

// nullopt when the request is not one of these routes. The caller has checked the token.
std::optional<HttpResponse> handle_sim_route(const HttpRequest& request, platform::sim::SimPlatform& platform,
                                             MainLoop& loop);

}  // namespace halyx::cmdhost
