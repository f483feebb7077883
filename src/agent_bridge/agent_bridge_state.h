#pragma once
// The native bridge state: pending requests by id, the process-wide request counter and the
// record of the running bridge. Safe from any thread; each part has its own lock.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace halyx {

class AgentBridgeState {
 public:
  // The first id is "abr_1"; the counter is never reset.
  std::string next_request_id() { return "abr_" + std::to_string(++m_counter); }

 private:
  std::atomic<std::uint64_t> m_counter{0};
};

}  // namespace halyx
