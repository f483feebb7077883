#pragma once
// A one-shot channel carrying one text from `agent_bridge_respond` to the waiting connection.
// Dropping the sender unsent closes the channel; dropping the receiver makes a send fail. Both
// halves are safe from any thread.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace halyx {

namespace one_shot_detail {
struct Slot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::string> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace one_shot_detail

class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<one_shot_detail::Slot> slot) : m_slot(std::move(slot)) {}
  OneShotSender(OneShotSender&&) = default;
  OneShotSender& operator=(OneShotSender&&) = default;
  ~OneShotSender() { close(); }

  // False when the receiver is gone (or the text was sent already).
  bool send(std::string text) && {
    auto slot = std::exchange(m_slot, nullptr);
    if (!slot) return false;
    std::lock_guard lock(slot->mutex);
    slot->sender_gone = true;
    slot->ready.notify_all();
    if (slot->receiver_gone) return false;
    slot->value = std::move(text);
    return true;
  }

 private:
  void close() {
    if (!m_slot) return;
    std::lock_guard lock(m_slot->mutex);
    m_slot->sender_gone = true;
    m_slot->ready.notify_all();
  }
  std::shared_ptr<one_shot_detail::Slot> m_slot;
};

enum class OneShotEnd { TimedOut, Closed };

class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<one_shot_detail::Slot> slot) : m_slot(std::move(slot)) {}
  OneShotReceiver(OneShotReceiver&&) = default;
  ~OneShotReceiver() {
    if (!m_slot) return;
    std::lock_guard lock(m_slot->mutex);
    m_slot->receiver_gone = true;
  }

  // The text, or why none came.
  std::variant<std::string, OneShotEnd> wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_slot->mutex);
    m_slot->ready.wait_for(lock, limit, [&] { return m_slot->sender_gone; });
    if (m_slot->value) return std::move(*m_slot->value);
    return m_slot->sender_gone ? OneShotEnd::Closed : OneShotEnd::TimedOut;
  }

 private:
  std::shared_ptr<one_shot_detail::Slot> m_slot;
};

inline std::pair<OneShotSender, OneShotReceiver> make_one_shot() {
  auto slot = std::make_shared<one_shot_detail::Slot>();
  return {OneShotSender(slot), OneShotReceiver(slot)};
}

}  // namespace halyx
