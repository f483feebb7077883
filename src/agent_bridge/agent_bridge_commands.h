#pragma once

#include "framework/command_registry.h"

namespace halyx {

// Binds this subsystem's command bodies.
void bind_agent_bridge_commands(CommandRegistry& registry);

}  // namespace halyx
