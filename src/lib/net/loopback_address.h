#pragma once
// The loopback listener's socket: bound, listening, non-blocking, checked to be loopback. Safe
// from any thread.

#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "common/file_descriptor.h"
#include "common/result.h"

namespace halyx {

// IPv4 127.x.x.x or IPv6 ::1.
bool is_loopback_address(const sockaddr_storage& address);
std::string address_text(const sockaddr_storage& address);

struct BoundListener {
  FileDescriptor socket;
  std::uint16_t port;
};
// Fails with "bind 127.0.0.1:{}: {}", "nonblocking: {}", "local addr: {}" or
// "refusing non-loopback bind {}".
Result<BoundListener> bind_loopback_listener(std::uint16_t port, int backlog);

}  // namespace halyx
