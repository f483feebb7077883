#pragma once
// The desktop the app starts with: the scenario file named by HALYX_SIM_SCENARIO, else the
// built-in desktop (an editor, a browser, a mail window and the app's own window). With
// HALYX_SIM_REOPEN_SHIFT set to a positive number, its windows come up under handles that many
// higher, as windows reopened after a restart come back under new handles.

#include <cstdint>

#include "common/json.h"
#include "platform/sim/sim_desktop.h"

namespace halyx::platform::sim {

Json builtin_scenario();
// The scenario with every window handle it names (a window's own, its owner, its parent, the
// foreground and the handles its actions name) moved up by `shift`.
Json reopened_scenario(Json scenario, std::int64_t shift);
// A file that cannot be read or loaded is reported on stderr and the built-in desktop is used.
void load_startup_scenario(SimDesktop& desktop);

}  // namespace halyx::platform::sim
