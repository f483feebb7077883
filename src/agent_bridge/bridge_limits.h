#pragma once
// Every bound the bridge puts on one connection and on the listener, in one place so tests can
// shrink them: the server's own, and the body cap.

#include <cstdint>

#include "net/loopback_server.h"

namespace halyx {

struct BridgeLimits : LoopbackLimits {
  std::uint64_t body_bytes = 8 * 1024 * 1024;  // a larger declared body is refused unread
};

}  // namespace halyx
