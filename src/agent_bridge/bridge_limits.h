#pragma once
// Every bound the bridge puts on one connection and on the listener, in one place so tests can
// shrink them.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace halyx {

struct BridgeLimits {
  std::size_t head_bytes = 16 * 1024;                  // a head still unterminated beyond this is refused
  std::uint64_t body_bytes = 8 * 1024 * 1024;          // a larger declared body is refused unread
  std::chrono::milliseconds read_timeout{15'000};      // silence allowed per read
  std::chrono::milliseconds request_deadline{30'000};  // head and body together
  std::size_t max_connections = 256;                   // beyond: closed without a byte written
  std::chrono::milliseconds drain_time{1'000};         // unread input discarded after a refusal
  std::size_t drain_bytes = 64 * 1024;
  std::chrono::milliseconds accept_poll{25};  // the longest wait for a connection before the stop flag is read
};

}  // namespace halyx
