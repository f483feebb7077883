#pragma once
// An event sink that keeps every emitted event, for tests that check what reached the page.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/event_sink.h"

namespace halyx::testing {

class EventRecorder final : public EventSink {
 public:
  void emit(std::string name, Json payload) override {
    std::lock_guard lock(m_mutex);
    m_events.emplace_back(std::move(name), std::move(payload));
  }
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::string, Json>> m_events;
};

}  // namespace halyx::testing
