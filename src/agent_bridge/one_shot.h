#pragma once
// A one-shot channel carrying one text from `agent_bridge_respond` to the waiting connection.
// The receiver names what to do when the text comes (or the channel closes): dropping the sender
// unsent closes the channel, dropping the receiver makes a send fail. Both halves are safe from
// any thread; the receiver's function runs on the thread that sends or closes, outside the lock.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace halyx {

// The text, or none when the channel closed without one.
using OneShotReady = std::function<void(std::optional<std::string>)>;

namespace one_shot_detail {
struct Slot {
  std::mutex mutex;
  std::optional<std::string> value;
  OneShotReady ready;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace one_shot_detail

class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<one_shot_detail::Slot> slot) : m_slot(std::move(slot)) {}
  OneShotSender(OneShotSender&&) = default;
  OneShotSender& operator=(OneShotSender&&) = default;
  ~OneShotSender() { finish(std::nullopt); }

  // False when the receiver is gone (or the text was sent already).
  bool send(std::string text) && { return finish(std::move(text)); }

 private:
  bool finish(std::optional<std::string> text) {
    auto slot = std::exchange(m_slot, nullptr);
    if (!slot) return false;
    OneShotReady ready;
    {
      std::lock_guard lock(slot->mutex);
      slot->sender_gone = true;
      if (slot->receiver_gone) return false;
      if (!slot->ready) {
        slot->value = std::move(text);
        return true;
      }
      ready = std::move(slot->ready);
    }
    ready(std::move(text));
    return true;
  }
  std::shared_ptr<one_shot_detail::Slot> m_slot;
};

class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<one_shot_detail::Slot> slot) : m_slot(std::move(slot)) {}
  OneShotReceiver(OneShotReceiver&&) = default;
  ~OneShotReceiver() {
    if (!m_slot) return;
    OneShotReady dropped;  // released outside the lock
    std::lock_guard lock(m_slot->mutex);
    m_slot->receiver_gone = true;
    dropped = std::move(m_slot->ready);
  }

  // Runs `ready` once: at once when the text came or the channel closed already, else later.
  void on_ready(OneShotReady ready) {
    std::optional<std::string> now;
    {
      std::lock_guard lock(m_slot->mutex);
      if (!m_slot->sender_gone) {
        m_slot->ready = std::move(ready);
        return;
      }
      now = std::move(m_slot->value);
    }
    ready(std::move(now));
  }

 private:
  std::shared_ptr<one_shot_detail::Slot> m_slot;
};

inline std::pair<OneShotSender, OneShotReceiver> make_one_shot() {
  auto slot = std::make_shared<one_shot_detail::Slot>();
  return {OneShotSender(slot), OneShotReceiver(slot)};
}

}  // namespace halyx
