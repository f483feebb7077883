/*
 * Connects four named commands to the one shared `AgentBridgeState`: each body looks the state up
 * in its call's context, passes on the decoded arguments and wraps the result as a reply.
 */
#include "agent_bridge/agent_bridge_commands.h"

#include <cassert>

#include "agent_bridge/agent_bridge_state.h"
#include "framework/reply_of.h"

namespace halyx {
namespace {

// The state must be registered before any of these commands runs, as there is no fallback.
AgentBridgeState& bridge_of(CommandContext& context) {
  auto* state = context.states.find<AgentBridgeState>();
  assert(state != nullptr && "AgentBridgeState is registered at start-up");
  return *state;
}

}  // namespace

void bind_agent_bridge_commands(CommandRegistry& registry) {
  registry.bind("agent_bridge_start", [](const DecodedArgs& args, CommandContext& context) {
    // Unlike the other three, `start` can yield an error instead of a value, so its result goes
    // through `reply_of`.
    return reply_of(bridge_of(context).start(args.text("token"), args.optional_u16("port"), context.events));
  });
  registry.bind("agent_bridge_stop", [](const DecodedArgs&, CommandContext& context) -> CallOutcome {
    return CommandReply::ordered(bridge_of(context).stop());
  });
  registry.bind("agent_bridge_status", [](const DecodedArgs&, CommandContext& context) -> CallOutcome {
    return CommandReply::ordered(bridge_of(context).status());
  });
  registry.bind("agent_bridge_respond", [](const DecodedArgs& args, CommandContext& context) -> CallOutcome {
    return CommandReply(Json(bridge_of(context).respond(args.text("requestId"), args.text("response"))));
  });
}

}  // namespace halyx
