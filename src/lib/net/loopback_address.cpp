#include "net/loopback_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>

#include <fmt/format.h>

#include <cerrno>

#include "common/posix_io.h"

namespace halyx {

bool is_loopback_address(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

std::string address_text(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return fmt::format("{}:{}", text, ntohs(v4.sin_port));
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
  return fmt::format("[{}]:{}", text, ntohs(v6.sin6_port));
}

Result<BoundListener> bind_loopback_listener(std::uint16_t port, int backlog) {
  FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  auto bind_failed = [&](int error) { return fail(fmt::format("bind 127.0.0.1:{}: {}", port, errno_text(error))); };
  if (!listener.valid()) return bind_failed(errno);
  const int yes = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return bind_failed(errno);
  if (::listen(listener.get(), backlog) != 0) return bind_failed(errno);

  const int flags = ::fcntl(listener.get(), F_GETFL);
  if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0)
    return fail(fmt::format("nonblocking: {}", errno_text(errno)));

  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    return fail(fmt::format("local addr: {}", errno_text(errno)));
  if (!is_loopback_address(bound)) return fail(fmt::format("refusing non-loopback bind {}", address_text(bound)));
  return BoundListener{std::move(listener), ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port)};
}

}  // namespace halyx
