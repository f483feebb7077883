#include "agent_bridge/bridge_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>

#include "common/posix_io.h"
#include "common/thread_name.h"

namespace halyx {
namespace {

constexpr int k_backlog = 128;
constexpr auto k_error_pause = std::chrono::milliseconds(100);

bool is_loopback(const sockaddr_storage& address) {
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

// Counts the connection for its thread's life.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<BridgeConnectionContext> context) : m_context(std::move(context)) {}
  ~ConnectionSlot() {
    if (m_context) --m_context->open_connections;
  }
  ConnectionSlot(ConnectionSlot&&) = default;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  const std::shared_ptr<BridgeConnectionContext>& context() const { return m_context; }

 private:
  std::shared_ptr<BridgeConnectionContext> m_context;
};

// A connection thread needs little stack; the default (the process's stack limit, often 8 MiB)
// makes every new thread map and fault in far more than it uses, which dominates a short request.
constexpr std::size_t k_connection_stack = 512 * 1024;

// Starts `work` on a detached thread with the connection stack; false when no thread could start.
bool start_detached(std::function<void()> work) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setstacksize(&attributes, k_connection_stack);
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  pthread_t thread;
  const int started = ::pthread_create(
      &thread, &attributes,
      [](void* raw) -> void* {
        std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(raw));
        try {
          (*job)();
        } catch (...) {
          // A connection's failure ends only that connection.
        }
        return nullptr;
      },
      owned.get());
  ::pthread_attr_destroy(&attributes);
  if (started != 0) return false;
  owned.release();  // the thread owns it now
  return true;
}

void hand_off(FileDescriptor peer, const std::shared_ptr<BridgeConnectionContext>& context) {
  // Past the cap the peer is closed without a byte, so no number of idle sockets can pile up threads.
  if (context->open_connections.fetch_add(1) >= context->limits.max_connections) {
    --context->open_connections;
    return;
  }
  auto slot = std::make_shared<ConnectionSlot>(context);
  auto socket = std::make_shared<FileDescriptor>(std::move(peer));
  // When no thread starts, the job (and with it the socket and the slot) is destroyed: closed and uncounted.
  start_detached([slot, socket] {
    set_current_thread_name("agent-bridge-conn");
    serve_bridge_connection(std::move(*socket), slot->context());
  });
}

void accept_loop(FileDescriptor listener, const std::shared_ptr<BridgeConnectionContext>& context) {
  while (!context->stop.load()) {
    pollfd waiting{listener.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(context->limits.accept_poll.count()));
    if (ready <= 0) continue;
    // Every connection already queued is taken before polling again, so a burst costs one wake-up.
    while (!context->stop.load()) {
      sockaddr_storage peer_address{};
      socklen_t length = sizeof peer_address;
      FileDescriptor peer(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer_address), &length, SOCK_CLOEXEC));
      if (!peer.valid()) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) std::this_thread::sleep_for(k_error_pause);
        break;
      }
      if (!is_loopback(peer_address)) continue;  // closed at once, nothing written
      const int flags = ::fcntl(peer.get(), F_GETFL);
      if (flags >= 0) ::fcntl(peer.get(), F_SETFL, flags & ~O_NONBLOCK);
      hand_off(std::move(peer), context);
    }
  }
}

}  // namespace

Result<std::unique_ptr<BridgeListener>> BridgeListener::start(std::uint16_t port,
                                                              std::shared_ptr<BridgeConnectionContext> context) {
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
  if (::listen(listener.get(), k_backlog) != 0) return bind_failed(errno);

  const int flags = ::fcntl(listener.get(), F_GETFL);
  if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0)
    return fail(fmt::format("nonblocking: {}", errno_text(errno)));

  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    return fail(fmt::format("local addr: {}", errno_text(errno)));
  if (!is_loopback(bound)) return fail(fmt::format("refusing non-loopback bind {}", address_text(bound)));
  const std::uint16_t bound_port = ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);

  auto self = std::make_unique<BridgeListener>(Passkey{}, bound_port, context);
  try {
    self->m_accept = std::thread([listener = std::move(listener), context]() mutable {
      set_current_thread_name("agent-bridge-accept");
      try {
        accept_loop(std::move(listener), context);
      } catch (...) {
        // The listener closes with the thread; the stop still joins it.
      }
    });
  } catch (const std::system_error& error) {
    return fail(fmt::format("spawn accept thread: {}", error.what()));
  }
  return self;
}

BridgeListener::~BridgeListener() {
  stop();
}

void BridgeListener::stop() {
  m_context->stop.store(true);
  if (m_accept.joinable()) m_accept.join();
}

}  // namespace halyx
