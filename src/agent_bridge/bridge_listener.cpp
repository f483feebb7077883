/*
 * Ties the bridge's context to a loopback server: start passes on its limits and a factory for
 * exchanges, and stop ends what start began. The listener and its exchanges share the context,
 * whose stop flag makes register_request turn new requests away.
 */
#include "agent_bridge/bridge_listener.h"

namespace halyx {
namespace {

constexpr int k_backlog = 128;

}  // namespace

Result<std::unique_ptr<BridgeListener>> BridgeListener::start(std::uint16_t port,
                                                              std::shared_ptr<BridgeConnectionContext> context,
                                                              SteadyNow now) {
  LoopbackServerOptions options;
  options.limits = context->limits;
  options.now = std::move(now);
  options.thread_name = "agent-bridge-accept";
  options.backlog = k_backlog;
  // Captures its own reference, so the context can still be moved into the listener below.
  options.exchange = [context](std::uint16_t bound) { return make_bridge_exchange(context, bound); };
  auto server = LoopbackServer::start(port, std::move(options));
  if (!server) return fail(server.error());
  return std::make_unique<BridgeListener>(std::move(*server), std::move(context));
}

BridgeListener::~BridgeListener() {
  stop();
}

void BridgeListener::stop() {
  // Set before the server stops, so requests still arriving on open connections already find it.
  m_context->stop.store(true);
  m_server->stop();
}

}  // namespace halyx
