#pragma once
// The loopback listener of one start: every connection is served on the event thread
// "agent-bridge-accept", none costs a thread of its own. Made and stopped on the main thread.

#include <cstdint>
#include <memory>

#include "agent_bridge/bridge_connection.h"
#include "common/result.h"
#include "net/loopback_server.h"

namespace halyx {

class BridgeListener {
 public:
  // Binds 127.0.0.1 at `port` (0: any free one) and starts serving. Fails with
  // "bind 127.0.0.1:{}: {}", "nonblocking: {}", "local addr: {}", "refusing non-loopback bind {}"
  // or "spawn accept thread: {}"; nothing stays open then. Deadlines are measured on `now`.
  static Result<std::unique_ptr<BridgeListener>> start(std::uint16_t port,
                                                       std::shared_ptr<BridgeConnectionContext> context, SteadyNow now);

  ~BridgeListener();
  BridgeListener(const BridgeListener&) = delete;
  BridgeListener& operator=(const BridgeListener&) = delete;

  std::uint16_t port() const { return m_server->port(); }
  std::size_t open_connections() const { return m_server->open_connections(); }
  // Sets the stop flag and closes the listener; connections already open are answered (a request
  // not yet registered with 503 `connection_revoked`) on the event thread, which then ends.
  void stop();

  BridgeListener(std::unique_ptr<LoopbackServer> server, std::shared_ptr<BridgeConnectionContext> context)
      : m_server(std::move(server)), m_context(std::move(context)) {}

 private:
  std::unique_ptr<LoopbackServer> m_server;
  std::shared_ptr<BridgeConnectionContext> m_context;
};

}  // namespace halyx
