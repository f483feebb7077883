#pragma once
// One accepted connection's request: the head checked, the body handed to the page and the page's
// answer (or the refusal) written back. Runs on the bridge's event thread and touches only what
// the context shares.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "agent_bridge/bridge_emitter.h"
#include "agent_bridge/bridge_limits.h"
#include "agent_bridge/bridge_pending.h"
#include "net/loopback_server.h"

namespace halyx {

// What every connection of one start shares. Shared because connections still open after a stop
// are served to their end, and may outlive the start (and the state) that made them.
struct BridgeConnectionContext {
  std::string token;
  std::shared_ptr<BridgePending> pending;
  std::shared_ptr<BridgeEmitter> emitter;
  BridgeLimits limits;
  std::atomic<bool> stop{false};
};

// The exchange of one connection accepted on `port`.
std::unique_ptr<LoopbackExchange> make_bridge_exchange(std::shared_ptr<BridgeConnectionContext> context,
                                                       std::uint16_t port);

}  // namespace halyx
