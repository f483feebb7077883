#pragma once
// One accepted connection: one request read within the limits, checked, handed to the page and
// answered, then closed. Runs on its own detached thread and touches only what the context shares.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "agent_bridge/bridge_emitter.h"
#include "agent_bridge/bridge_limits.h"
#include "agent_bridge/bridge_pending.h"
#include "common/file_descriptor.h"

namespace halyx {

// What every connection of one start shares. Shared because detached connection threads may
// outlive the start (and the state) that made it.
struct BridgeConnectionContext {
  std::string token;
  std::shared_ptr<BridgePending> pending;
  std::shared_ptr<BridgeEmitter> emitter;
  BridgeLimits limits;
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> open_connections{0};
};

// Serves the connection to its end; never throws.
void serve_bridge_connection(FileDescriptor socket, const std::shared_ptr<BridgeConnectionContext>& context);

}  // namespace halyx
