#pragma once
// Raw loopback HTTP clients for the bridge's tests and benchmark: they send exactly the bytes
// given, read the answer to the end, and bound every read so a test never hangs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_descriptor.h"

namespace halyx::testing {

class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  bool connected() const { return m_connected; }
  int fd() const { return m_fd.get(); }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  void shut_write() { ::shutdown(m_fd.get(), SHUT_WR); }
  void close() { m_fd = FileDescriptor(); }

  // Everything until the server closes, or what came before `limit` of silence.
  std::string read_all(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::string out;
    for (;;) {
      pollfd waiting{m_fd.get(), POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return out;
      char chunk[4096];
      const ssize_t got = ::recv(m_fd.get(), chunk, sizeof chunk, 0);
      if (got <= 0) return out;
      out.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // True when the server closed without sending a byte.
  bool closed_silently(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    pollfd waiting{m_fd.get(), POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return false;
    char byte = 0;
    return ::recv(m_fd.get(), &byte, 1, 0) <= 0;
  }

 private:
  FileDescriptor m_fd;
  bool m_connected = false;
};

// One request on a fresh connection; the answer in full.
inline std::string bridge_exchange(std::uint16_t port, std::string_view request) {
  RawClient client(port);
  if (!client.connected() || !client.send(request)) return "";
  return client.read_all();
}

}  // namespace halyx::testing
