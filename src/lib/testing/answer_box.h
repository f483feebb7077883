/*
 * Hands out a reply slot whose callback stores the outcome under a mutex and wakes the waiting
 * test thread.
 */
#pragma once
// Collects the answers of one call; `wait` blocks until the first arrives (bounded).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "framework/reply_slot.h"

namespace halyx::testing {

class AnswerBox {
 public:
  // The callback captures `this`, so the box must outlive the slot. A further answer replaces the
  // stored outcome and raises the count.
  ReplySlot slot() {
    return ReplySlot([this](CallOutcome outcome) {
      std::lock_guard lock(m_mutex);
      m_outcome.emplace(std::move(outcome));
      ++m_answers;
      m_ready.notify_all();
    });
  }
  // Returns a copy, so it can be called again; empty when the limit passes unanswered.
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
