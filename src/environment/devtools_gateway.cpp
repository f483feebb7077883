/*
 * Binds loopback listeners for DevTools clients and relays between them and a browser's pipe.
 * `open` makes a secret, listens and registers the gateway, but nothing is accepted until `serve`
 * posts the pipe's descriptors to the io thread. From then on the accept loop hands connections to
 * the HTTP side, and pipe messages go to the socket registered under their session id. `end` does
 * the teardown once, whether the pipe closed or the pending gateway was dropped. A mutex guards
 * the registry of gateways, while a gateway's own tables have no lock and belong to the io thread.
 */
#include "environment/devtools_gateway.h"

#include <sys/random.h>
#include <sys/socket.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <fmt/format.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "common/posix_io.h"
#include "environment/devtools_gateway_parts.h"

namespace halyx {
using namespace gateway_net;

namespace {

Result<std::string> fresh_secret() {
  unsigned char bytes[k_devtools_secret_bytes];
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from `filled`; a failure yields an error, not a shorter secret.
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return fail(errno_text(errno));
    filled += static_cast<std::size_t>(got);
  }
  std::string hex;
  // Zero padding keeps two digits per byte (0x0a gives "0a"), so 32 bytes make exactly 64
  // characters.
  for (unsigned char byte : bytes) hex += fmt::format("{:02x}", byte);
  return hex;
}

}  // namespace

class DevToolsGateways::State {
 public:
  // The work guard keeps run() from returning while no gateway has anything pending.
  State() : m_work(asio::make_work_guard(m_io)), m_thread([this] { m_io.run(); }) {}
  ~State() {
    m_work.reset();
    // stop() makes run() return even with handlers still queued; the join must finish before the
    // members the thread uses are destroyed.
    m_io.stop();
    m_thread.join();
  }
  asio::io_context& io() { return m_io; }

  void add(const std::shared_ptr<DevToolsGateway>& gateway) {
    std::lock_guard lock(m_mutex);
    m_gateways[gateway->port()] = gateway;
  }
  void remove(const DevToolsGateway* gateway) {
    std::lock_guard lock(m_mutex);
    const auto found = m_gateways.find(gateway->port());
    // An ending gateway closes its acceptor before it gets here, so a new one may already hold the
    // same port and map entry. The pointer check keeps that newer entry.
    if (found != m_gateways.end() && found->second.get() == gateway) m_gateways.erase(found);
  }
  std::optional<std::string> secret_for(std::uint16_t port) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_gateways.find(port);
    if (found == m_gateways.end()) return std::nullopt;
    // The string is copied under the lock, so the caller's result outlives the gateway.
    return found->second->secret();
  }

 private:
  asio::io_context m_io;
  asio::executor_work_guard<asio::io_context::executor_type> m_work;
  mutable std::mutex m_mutex;
  std::map<std::uint16_t, std::shared_ptr<DevToolsGateway>> m_gateways;
  // Declared last so that the thread starts only after the other members are constructed.
  std::thread m_thread;
};

DevToolsGateways::DevToolsGateways() : m_state(std::make_shared<State>()) {}

DevToolsGateways& DevToolsGateways::process() {
  static DevToolsGateways gateways;
  return gateways;
}

Result<PendingGateway> DevToolsGateways::open(std::uint16_t port) {
  auto secret = fresh_secret();
  if (!secret) return fail(secret.error());
  // Made close-on-exec (asio would not): a browser started later must inherit no socket of ours.
  FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return fail(errno_text(errno));
  tcp::acceptor acceptor(m_state->io());
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  boost::system::error_code error;
  acceptor.assign(tcp::v4(), listener.release(), error);
  // Each step runs only if the one before succeeded, so `error` keeps the first failure.
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  // For port 0 the system picks the number, so it is read back from the socket.
  const std::uint16_t bound = error ? 0 : acceptor.local_endpoint(error).port();
  if (error) return fail(error.message());
  // The state's map owns the gateways; a strong reference in the callback would be a cycle and
  // keep both alive.
  std::weak_ptr<State> state = m_state;
  auto gateway = std::make_shared<DevToolsGateway>(m_state->io(), bound, std::move(*secret), std::move(acceptor),
                                                   [state](const DevToolsGateway* ended) {
                                                     if (auto alive = state.lock()) alive->remove(ended);
                                                   });
  m_state->add(gateway);
  return PendingGateway(std::move(gateway));
}

std::optional<std::string> DevToolsGateways::secret_for(std::uint16_t port) const {
  return m_state->secret_for(port);
}

PendingGateway::~PendingGateway() {
  // After `serve` or a move the pointer is null, so only a gateway that never got its pipe is
  // closed here.
  if (m_gateway) m_gateway->close();
}

std::uint16_t PendingGateway::port() const {
  return m_gateway ? m_gateway->port() : 0;
}

void PendingGateway::serve(FileDescriptor to_browser, FileDescriptor from_browser) {
  if (auto gateway = std::move(m_gateway)) gateway->serve(std::move(to_browser), std::move(from_browser));
}

DevToolsGateway::DevToolsGateway(asio::io_context& io, std::uint16_t port, std::string secret, tcp::acceptor acceptor,
                                 std::function<void(const DevToolsGateway*)> ended)
    : m_io(io), m_port(port), m_secret(std::move(secret)), m_acceptor(std::move(acceptor)), m_ended(std::move(ended)) {}

void DevToolsGateway::serve(FileDescriptor to_browser, FileDescriptor from_browser) {
  auto to = std::make_shared<FileDescriptor>(std::move(to_browser));
  auto from = std::make_shared<FileDescriptor>(std::move(from_browser));
  // The lambda's captures are const, so the descriptors sit behind shared pointers to let the
  // handler move them out.
  asio::post(m_io, [self = shared_from_this(), to, from] {
    if (self->m_ending) return;
    // The gateway owns the pipe, so the pipe's handlers refer back to it weakly.
    std::weak_ptr<DevToolsGateway> weak = self;
    DevToolsPipe::Handlers handlers{
        [weak](const std::string& session_id, Json message) {
          auto gateway = weak.lock();
          if (!gateway) return;
          const auto found = gateway->m_sockets.find(session_id);
          if (found == gateway->m_sockets.end()) return;
          auto socket = found->second.lock();
          if (!socket) return;
          message.erase("sessionId");
          // By default dump throws on invalid UTF-8; `replace` substitutes the bad bytes instead.
          socket->deliver(message.dump(-1, ' ', false, Json::error_handler_t::replace));
        },
        [weak](const std::string& session_id) {
          auto gateway = weak.lock();
          if (!gateway) return;
          const auto found = gateway->m_sockets.find(session_id);
          if (found == gateway->m_sockets.end()) return;
          auto socket = found->second.lock();
          // Erased before the drop, so a later `socket_ended` finds no entry and sends no detach
          // for a session the browser has already ended.
          gateway->m_sockets.erase(found);
          if (socket) socket->drop();
        },
        [weak] {
          if (auto gateway = weak.lock()) gateway->end();
        },
    };
    self->m_pipe = std::make_shared<DevToolsPipe>(self->m_io, std::move(*to), std::move(*from), std::move(handlers));
    self->m_pipe->start();
    // Accepting starts only once m_pipe is set, which is what lets connections call pipe() without
    // a null check. Earlier clients wait in the listen backlog.
    self->accept_next();
  });
}

void DevToolsGateway::close() {
  asio::post(m_io, [self = shared_from_this()] { self->end(); });
}

std::string DevToolsGateway::socket_url(const std::string& path) const {
  return fmt::format("ws://127.0.0.1:{}/{}{}", m_port, m_secret, path);
}

void DevToolsGateway::add_socket(const std::string& session_id, const std::shared_ptr<GatewaySocket>& socket) {
  m_sockets[session_id] = socket;
}

void DevToolsGateway::socket_ended(const std::string& session_id) {
  // No entry means that the browser ended the session or the gateway is ending, so there is
  // nothing to detach.
  if (m_sockets.erase(session_id) == 0 || !m_pipe || !m_pipe->is_open()) return;
  m_pipe->command("Target.detachFromTarget", Json{{"sessionId", session_id}}, [](Result<Json>) {});
}

DevToolsGateway::ReadingEntry DevToolsGateway::reading(const std::shared_ptr<ReadingConnection>& connection) {
  // With 64 entries the oldest goes and the new one makes 64 again. The entry is popped here
  // because `abandon` does not touch the list.
  while (m_reading.size() >= k_gateway_reading_cap) {
    auto oldest = m_reading.front().lock();
    m_reading.pop_front();
    if (oldest) oldest->abandon();
  }
  return m_reading.insert(m_reading.end(), connection);
}

void DevToolsGateway::done_reading(ReadingEntry entry) {
  m_reading.erase(entry);
}

void DevToolsGateway::accept_next() {
  m_acceptor.async_wait(tcp::acceptor::wait_read, [self = shared_from_this()](const boost::system::error_code& error) {
    // Closing the acceptor in `end` completes the pending wait, and the loop stops here.
    if (self->m_ending) return;
    // accept4 gives the connection close-on-exec at once, so no launch on another thread inherits it.
    const int fd =
        error ? -1 : ::accept4(self->m_acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      tcp::socket socket(self->m_io);
      boost::system::error_code assigned;
      socket.assign(tcp::v4(), fd, assigned);
      if (assigned)
        ::close(fd);
      else
        serve_gateway_connection(self, std::move(socket));
      self->accept_next();
      return;
    }
    // The connection was gone before it could be taken, or a signal arrived: waiting for readiness
    // again is enough.
    if (!error && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED))
      return self->accept_next();
    // Out of descriptors, say: wait a moment rather than spin on the failing accept.
    auto timer = std::make_shared<asio::steady_timer>(self->m_io, std::chrono::milliseconds(100));
    // The handler holds the timer, which would otherwise be destroyed, and its wait cancelled, on
    // return.
    timer->async_wait([self, timer](const boost::system::error_code&) {
      if (!self->m_ending) self->accept_next();
    });
  });
}

void DevToolsGateway::end() {
  if (m_ending) return;
  // Set before anything is closed, so a nested call returns at once.
  m_ending = true;
  boost::system::error_code ignored;
  m_acceptor.close(ignored);
  if (m_pipe) m_pipe->close();
  auto reading = std::move(m_reading);
  m_reading.clear();
  for (auto& weak : reading)
    if (auto connection = weak.lock()) connection->abandon();
  // The table is emptied before the loop, so a socket reporting its end meanwhile neither changes
  // the map being walked nor sends a detach.
  auto sockets = std::move(m_sockets);
  m_sockets.clear();
  for (auto& [id, weak] : sockets)
    if (auto socket = weak.lock()) socket->drop();
  // Last, because this gives up the registry's reference; callers hold their own for the duration
  // of the call.
  m_ended(this);
}

}  // namespace halyx
