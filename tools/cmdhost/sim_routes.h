#pragma once
// The command host's routes for the simulated desktop. The desktop belongs to the main loop, so
// every route runs there, one at a time with the commands.

#include <functional>
#include <string>
#include <vector>

#include "http_server.h"
#include "main_loop.h"
#include "platform/sim/sim_platform.h"

namespace halyx::cmdhost {

// Records a drop on the window as the window does (called on the main loop).
using SimDrop = std::function<void(const std::vector<std::string>& paths)>;

// False when the request is not one of these routes; else the answer goes to `respond`, at once or
// from the main loop. The caller has checked the token.
bool handle_sim_route(const HttpRequest& request, platform::sim::SimPlatform& platform, MainLoop& loop,
                      const SimDrop& drop, const Respond& respond);

}  // namespace halyx::cmdhost
