#pragma once
// The desktop the app starts with: the scenario file named by HALYX_SIM_SCENARIO, else the
// built-in desktop (an editor, a browser, a mail window and the app's own window).

#include "common/json.h"
#include "platform/sim/sim_desktop.h"

namespace halyx::platform::sim {

Json builtin_scenario();
// A file that cannot be read or loaded is reported on stderr and the built-in desktop is used.
void load_startup_scenario(SimDesktop& desktop);

}  // namespace halyx::platform::sim
