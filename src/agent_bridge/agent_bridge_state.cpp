/*
 * Starts, stops and reports on the one bridge this state owns. A start first stops whatever runs,
 * opens a listener, writes the discovery file with the port it got, and only then stores the
 * record. A stop takes the record out, undoes those steps and clears the waiting requests. The
 * record sits behind a lock, so a status call sees either a complete bridge or none.
 */
#include "agent_bridge/agent_bridge_state.h"

#include <unistd.h>

#include "agent_bridge/bridge_discovery.h"
#include "common/utf8_text.h"

namespace halyx {
namespace {

OrderedJson status_of(const std::optional<std::uint16_t>& port, const std::optional<std::filesystem::path>& path) {
  OrderedJson status;
  status["running"] = port.has_value();
  // Both branches are wrapped because ?: needs one common type; an absent value becomes JSON null,
  // not a missing key.
  status["port"] = port ? OrderedJson(*port) : OrderedJson(nullptr);
  status["discoveryPath"] = path ? OrderedJson(path_text(*path)) : OrderedJson(nullptr);
  return status;
}

}  // namespace

bool is_valid_bridge_token(std::string_view token) {
  if (token.size() < 32 || token.size() > 256) return false;
  for (char c : token) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

AgentBridgeState::AgentBridgeState() = default;

// The window is cut off before the stop, so a connection thread that still emits meanwhile no
// longer reaches the sink.
AgentBridgeState::~AgentBridgeState() {
  m_window->detach();
  try {
    stop_bridge();
  } catch (...) {
    // A destructor must not throw; the listener goes with its record.
  }
}

Result<OrderedJson> AgentBridgeState::start(const std::string& token, std::optional<std::uint16_t> port,
                                            EventSink& events) {
  m_window->attach(events);
  return start(token, port, m_window, BridgeLimits{});
}

Result<OrderedJson> AgentBridgeState::start(const std::string& token, std::optional<std::uint16_t> port,
                                            std::shared_ptr<BridgeEmitter> emitter, const BridgeLimits& limits,
                                            SteadyNow now) {
  if (!is_valid_bridge_token(token)) return fail("bridge token must be 32..256 chars of [A-Za-z0-9_-]");
  // Runs after the token check, so a bad token leaves the running bridge alone; any later failure
  // leaves none running.
  stop_bridge();

  auto context = std::make_shared<BridgeConnectionContext>();
  context->token = token;
  context->pending = m_pending;
  context->emitter = std::move(emitter);
  context->limits = limits;
  // Port 0 lets the system pick a free port, which is why the bound port is read back below.
  auto listener = BridgeListener::start(port.value_or(0), context, std::move(now));
  if (!listener) return fail(listener.error());
  const std::uint16_t bound = (*listener)->port();
  // The listener is not yet in the record: a failure below closes it with the unique_ptr.
  auto folder = bridge_folder();
  if (!folder) return fail(folder.error());
  auto written = write_bridge_discovery(*folder, bridge_discovery_text(bound, token, ::getpid(), unix_millis_now()));
  if (!written) return fail(written.error());

  Running running{*written, std::move(*listener), token};
  m_running.with([&](auto& record) { record = std::move(running); });
  return status_of(bound, *written);
}

void AgentBridgeState::stop_bridge() {
  std::optional<Running> taken;
  // Swapping the record out under the lock lets the listener stop outside it, and a second caller
  // finds nothing left to stop.
  m_running.with([&](auto& record) { taken.swap(record); });
  if (taken) {
    taken->listener->stop();
    if (taken->discovery_path)
      remove_bridge_discovery_of(*taken->discovery_path, taken->listener->port(), taken->token);
  }
  m_pending->clear();
}

OrderedJson AgentBridgeState::stop() {
  stop_bridge();
  return status_of(std::nullopt, std::nullopt);
}

OrderedJson AgentBridgeState::status() {
  std::optional<std::uint16_t> port;
  std::optional<std::filesystem::path> path;
  m_running.with([&](auto& record) {
    if (!record) return;
    port = record->listener->port();
    path = record->discovery_path;
  });
  return status_of(port, path);
}

std::size_t AgentBridgeState::open_connections() {
  std::size_t count = 0;
  m_running.with([&](auto& record) {
    if (record) count = record->listener->open_connections();
  });
  return count;
}

bool AgentBridgeState::respond(const std::string& request_id, std::string response) {
  return m_pending->respond(request_id, std::move(response));
}

}  // namespace halyx
