#include "agent_bridge/agent_bridge_commands.h"

namespace halyx {

void bind_agent_bridge_commands(CommandRegistry&) {}

}  // namespace halyx
