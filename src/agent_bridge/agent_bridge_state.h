#pragma once
// The native bridge state: the waiting requests and the request counter (shared with every
// connection thread) and the record of the running bridge. Built once, empty, at start-up; its
// commands run on the main thread, `respond` and `status` are safe from any thread too.
// Destroying it stops the bridge and cuts the emitter off from the window. A stop deletes the
// discovery file only while it still names this start: another instance on the same data folder
// may have replaced it since.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "agent_bridge/bridge_emitter.h"
#include "agent_bridge/bridge_limits.h"
#include "agent_bridge/bridge_listener.h"
#include "agent_bridge/bridge_pending.h"
#include "common/guarded.h"
#include "common/json.h"
#include "common/result.h"

namespace halyx {

class AgentBridgeState {
 public:
  AgentBridgeState();
  ~AgentBridgeState();
  AgentBridgeState(const AgentBridgeState&) = delete;
  AgentBridgeState& operator=(const AgentBridgeState&) = delete;

  // Answers the `BridgeStatus` of the new listener; requests go to the page through `events`.
  Result<OrderedJson> start(const std::string& token, std::optional<std::uint16_t> port, EventSink& events);
  // The same with another way to the page, other limits and another clock (tests).
  Result<OrderedJson> start(const std::string& token, std::optional<std::uint16_t> port,
                            std::shared_ptr<BridgeEmitter> emitter, const BridgeLimits& limits,
                            SteadyNow now = std::chrono::steady_clock::now);
  OrderedJson stop();
  OrderedJson status();
  bool respond(const std::string& request_id, std::string response);

  BridgePending& pending() { return *m_pending; }
  // The connections of the running bridge being served now (0 when stopped).
  std::size_t open_connections();

 private:
  struct Running {
    std::optional<std::filesystem::path> discovery_path;
    std::unique_ptr<BridgeListener> listener;
    std::string token;
  };

  void stop_bridge();

  // Shared with the connection threads of every start.
  std::shared_ptr<BridgePending> m_pending = std::make_shared<BridgePending>();
  // Shared with connection threads, which may outlive this state.
  std::shared_ptr<EventSinkBridgeEmitter> m_window = std::make_shared<EventSinkBridgeEmitter>();
  Guarded<std::optional<Running>> m_running;
};

// The token rule of a start: 32..256 characters of [A-Za-z0-9_-].
bool is_valid_bridge_token(std::string_view token);

}  // namespace halyx
