#pragma once
// Where a connection hands a request to the page: "agent-bridge-request" {requestId, body}. The
// emitter is shared with detached connection threads, so it may outlive the window; once the
// window is gone it answers false. Safe from any thread.

#include <memory>
#include <mutex>
#include <string>

#include "framework/event_sink.h"

namespace halyx {

inline constexpr const char* k_agent_bridge_request_event = "agent-bridge-request";

class BridgeEmitter {
 public:
  virtual ~BridgeEmitter() = default;
  // False when the request could not be handed to the page.
  virtual bool emit_request(const std::string& request_id, const std::string& body) = 0;
};

// Emits through the application's event sink until `detach`.
class EventSinkBridgeEmitter final : public BridgeEmitter {
 public:
  void attach(EventSink& sink) {
    std::lock_guard lock(m_mutex);
    m_sink = &sink;
  }
  void detach() {
    std::lock_guard lock(m_mutex);
    m_sink = nullptr;
  }
  bool emit_request(const std::string& request_id, const std::string& body) override {
    std::lock_guard lock(m_mutex);
    if (!m_sink) return false;
    m_sink->emit(k_agent_bridge_request_event, Json{{"requestId", request_id}, {"body", body}});
    return true;
  }

 private:
  std::mutex m_mutex;
  EventSink* m_sink = nullptr;
};

}  // namespace halyx
