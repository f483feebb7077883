#pragma once
// The loopback listener of one start and its accept thread "agent-bridge-accept", which hands
// each loopback peer to a detached "agent-bridge-conn" thread. Made and stopped on the main
// thread.

#include <cstdint>
#include <memory>
#include <thread>

#include "agent_bridge/bridge_connection.h"
#include "common/result.h"

namespace halyx {

class BridgeListener {
 public:
  // Binds 127.0.0.1 at `port` (0: any free one) and starts accepting. Fails with
  // "bind 127.0.0.1:{}: {}", "nonblocking: {}", "local addr: {}", "refusing non-loopback bind {}"
  // or "spawn accept thread: {}"; nothing stays open then.
  static Result<std::unique_ptr<BridgeListener>> start(std::uint16_t port,
                                                       std::shared_ptr<BridgeConnectionContext> context);

  ~BridgeListener();
  BridgeListener(const BridgeListener&) = delete;
  BridgeListener& operator=(const BridgeListener&) = delete;

  std::uint16_t port() const { return m_port; }
  std::size_t open_connections() const { return m_context->open_connections.load(); }
  // Sets the stop flag and joins the accept thread (within one poll interval).
  void stop();

  struct Passkey {
   private:
    Passkey() = default;
    friend class BridgeListener;
  };
  BridgeListener(Passkey, std::uint16_t port, std::shared_ptr<BridgeConnectionContext> context)
      : m_port(port), m_context(std::move(context)) {}

 private:
  std::uint16_t m_port;
  std::shared_ptr<BridgeConnectionContext> m_context;
  std::thread m_accept;
};

}  // namespace halyx
