#include "net/loopback_engine.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <asio/post.hpp>

#include <cerrno>
#include <future>
#include <vector>

#include "net/loopback_address.h"

namespace halyx::loopback_detail {
namespace {

// Connections taken per wake-up before the others get their turn.
constexpr int k_accept_batch = 64;
// After an accept error nothing can cure at once (no descriptor free and none to reclaim).
constexpr auto k_accept_pause = std::chrono::milliseconds(100);
constexpr auto k_stop_wait = std::chrono::seconds(5);

}  // namespace

Engine::Engine(LoopbackServerOptions options, std::uint16_t port) : m_options(std::move(options)), m_port(port) {}

bool Engine::listen(FileDescriptor listener) {
  std::error_code error;
  m_acceptor.assign(asio::ip::tcp::v4(), listener.get(), error);
  if (error) return false;
  listener.release();
  m_work.emplace(asio::make_work_guard(m_io));
  wait_for_peers();
  return true;
}

void Engine::run() {
  for (;;) {
    try {
      m_io.run();
      return;
    } catch (...) {
      // A failed handler (out of memory) ends its own step; deadlines still close its connection.
    }
  }
}

void Engine::stop() {
  if (m_stop_requested.exchange(true)) return;
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  asio::post(m_io, [self = shared_from_this(), closed] {
    self->m_stopping = true;
    std::error_code ignored;
    self->m_acceptor.close(ignored);
    self->m_accept_pause.cancel();
    self->release_when_idle();
    closed->set_value();
  });
  done.wait_for(k_stop_wait);
}

void Engine::abandon() {
  m_stop_requested = true;
  m_stopping = true;
  std::error_code ignored;
  m_acceptor.close(ignored);
  m_work.reset();
  m_io.run();  // the aborted wait lets go of the engine
}

// The listener is watched edge-triggered: a wait queued after the queue ran dry would miss a peer
// that came in between, so one wait stays queued while the queue is drained.
void Engine::wait_for_peers() {
  if (m_peer_wait_queued || m_stopping) return;
  m_peer_wait_queued = true;
  m_acceptor.async_wait(asio::socket_base::wait_read, [self = shared_from_this()](std::error_code error) {
    self->m_peer_wait_queued = false;
    if (error || self->m_stopping || self->m_accept_paused) return;
    self->accept_ready();
  });
}

void Engine::accept_ready() {
  wait_for_peers();
  for (int taken = 0; taken < k_accept_batch; ++taken) {
    if (m_stopping) return;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    FileDescriptor peer(::accept4(m_acceptor.native_handle(), reinterpret_cast<sockaddr*>(&address), &length,
                                  SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer.valid()) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) return;
      if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
      // Out of descriptors: one held by a half-read peer is worth more to the next peer.
      if ((error == EMFILE || error == ENFILE) && evict_one()) continue;
      return pause_accepting();
    }
    if (!is_loopback_address(address)) continue;  // closed at once, nothing written
    admit(std::move(peer));
  }
  asio::post(m_io, [self = shared_from_this()] {
    if (!self->m_accept_paused) self->accept_ready();
  });
}

// The peers already queued are taken when the pause ends, without waiting for another to come.
void Engine::pause_accepting() {
  m_accept_paused = true;
  m_accept_pause.expires_after(k_accept_pause);
  m_accept_pause.async_wait([self = shared_from_this()](std::error_code error) {
    self->m_accept_paused = false;
    if (error || self->m_stopping) return;
    self->accept_ready();
  });
}

void Engine::admit(FileDescriptor peer) {
  // At the cap a connection still reading its head gives way; when none can, the newcomer is
  // closed without a byte.
  if (m_open.load() >= m_options.limits.max_connections && !evict_one()) return;
  asio::ip::tcp::socket socket(m_io);
  std::error_code error;
  socket.assign(asio::ip::tcp::v4(), peer.get(), error);
  if (error) return;
  peer.release();
  auto connection = std::make_shared<Connection>(*this, std::move(socket), m_options.exchange(m_port));
  m_connections.push_back(connection);
  connection->place = std::prev(m_connections.end());
  ++m_open;
  connection->begin();
}

bool Engine::evict_one() {
  // An answered peer still draining first, then the oldest one still sending its head.
  for (const auto phase : {Connection::Phase::Draining, Connection::Phase::Head})
    for (const auto& connection : m_connections)
      if (connection->phase() == phase) {
        const auto victim = connection;  // the list's reference goes with the eviction
        victim->evict();
        return true;
      }
  return false;
}

void Engine::remove(Connection& connection) {
  m_connections.erase(connection.place);
  --m_open;
  release_when_idle();
}

void Engine::release_when_idle() {
  if (!m_stopping || !m_connections.empty()) return;
  ++m_check_generation;
  m_check.cancel();
  m_work.reset();
}

void Engine::schedule(TimePoint deadline) {
  if (deadline == TimePoint::max() || (m_check_armed && deadline >= m_check_at)) return;
  arm_check(deadline);
}

void Engine::arm_check(TimePoint at) {
  const TimePoint now_ = now();
  std::chrono::steady_clock::duration wait = at > now_ ? at - now_ : std::chrono::steady_clock::duration::zero();
  wait = std::min<std::chrono::steady_clock::duration>(wait, m_options.limits.deadline_recheck);
  m_check_at = now_ + wait;
  m_check_armed = true;
  const std::uint64_t generation = ++m_check_generation;
  m_check.expires_after(wait);
  m_check.async_wait([self = shared_from_this(), generation](std::error_code) {
    if (generation != self->m_check_generation) return;  // re-armed or released meanwhile
    self->m_check_armed = false;
    self->check_deadlines();
  });
}

void Engine::check_deadlines() {
  const TimePoint now_ = now();
  std::vector<std::shared_ptr<Connection>> due;
  TimePoint earliest = TimePoint::max();
  for (const auto& connection : m_connections) {
    if (connection->deadline() <= now_)
      due.push_back(connection);
    else
      earliest = std::min(earliest, connection->deadline());
  }
  for (const auto& connection : due) connection->expire();
  schedule(earliest);
}

}  // namespace halyx::loopback_detail
