#pragma once
// Shared fixtures for the framework's tests: a recording event sink and a synchronous way to
// wait for one call's answer.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "framework/command_context.h"
#include "framework/reply_slot.h"
#include "platform/sim/sim_platform.h"

namespace halyx::testing {

class RecordingEvents final : public EventSink {
 public:
  void emit(std::string name, Json payload) override {
    std::lock_guard lock(m_mutex);
    events.emplace_back(std::move(name), std::move(payload));
  }
  std::mutex m_mutex;
  std::vector<std::pair<std::string, Json>> events;
};

// Collects one answer; `wait` blocks until it arrives (bounded).
class AnswerBox {
 public:
  ReplySlot slot() {
    return ReplySlot([this](CallOutcome outcome) {
      std::lock_guard lock(m_mutex);
      m_outcome.emplace(std::move(outcome));
      ++m_answers;
      m_ready.notify_all();
    });
  }
  std::optional<CallOutcome> wait(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(m_mutex);
    m_ready.wait_for(lock, limit, [this] { return m_outcome.has_value(); });
    return m_outcome;
  }
  bool answered() {
    std::lock_guard lock(m_mutex);
    return m_outcome.has_value();
  }
  int answers() {
    std::lock_guard lock(m_mutex);
    return m_answers;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::optional<CallOutcome> m_outcome;
  int m_answers = 0;
};

}  // namespace halyx::testing
