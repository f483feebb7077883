#pragma once
// The requests that wait for the page's answer, by id, and the process-wide request counter.
// Shared (by reference counting) between the state and every connection thread. Safe from any
// thread; the lock is held only to insert, look up and remove.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "agent_bridge/one_shot.h"
#include "common/guarded.h"

namespace halyx {

class BridgePending {
 public:
  // The first id of the process is "abr_1"; the counter is never reset.
  std::string next_request_id() { return "abr_" + std::to_string(++m_counter); }

  // Registers a waiter unless `stop` is set; the check and the insert share the lock, so a stop
  // that clears the map either sees the entry or the registration sees the flag. None when
  // stopped (or the lock is unusable).
  std::optional<std::pair<std::string, OneShotReceiver>> register_request(const std::atomic<bool>& stop) {
    std::optional<std::pair<std::string, OneShotReceiver>> out;
    m_waiting.with([&](auto& map) {
      if (stop.load()) return;
      auto [sender, receiver] = make_one_shot();
      std::string id = next_request_id();
      map.insert_or_assign(id, std::move(sender));
      out.emplace(std::move(id), std::move(receiver));
    });
    return out;
  }

  void remove(const std::string& id) { take(id); }

  // True when the text reached a waiting connection.
  bool respond(const std::string& id, std::string text) {
    auto taken = take(id);
    return taken && std::move(*taken).send(std::move(text));
  }

  // Closes every waiting channel; the senders are dropped outside the lock.
  void clear() {
    std::map<std::string, OneShotSender> taken;
    m_waiting.with([&](auto& map) { taken.swap(map); });
  }

  std::size_t waiting() {
    std::size_t count = 0;
    m_waiting.with([&](auto& map) { count = map.size(); });
    return count;
  }

 private:
  // Out of the map under the lock; the caller sends or drops it after the lock is released.
  std::optional<OneShotSender> take(const std::string& id) {
    std::optional<OneShotSender> taken;
    m_waiting.with([&](auto& map) {
      if (auto node = map.extract(id)) taken.emplace(std::move(node.mapped()));
    });
    return taken;
  }

  std::atomic<std::uint64_t> m_counter{0};
  Guarded<std::map<std::string, OneShotSender>> m_waiting;
};

}  // namespace halyx
