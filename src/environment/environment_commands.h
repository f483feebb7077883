#pragma once

#include "framework/command_registry.h"

namespace halyx {

// Binds this subsystem's command bodies.
void bind_environment_commands(CommandRegistry& registry);

}  // namespace halyx
