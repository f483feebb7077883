#include <sys/socket.h>

#include <asio/buffer.hpp>
#include <asio/error.hpp>

#include <algorithm>
#include <cerrno>

#include "net/loopback_engine.h"

namespace halyx::loopback_detail {
namespace {

constexpr std::string_view k_head_end = "\r\n\r\n";

bool would_block(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

Connection::Connection(Engine& engine, asio::ip::tcp::socket socket, std::unique_ptr<LoopbackExchange> exchange)
    : m_engine(engine), m_socket(std::move(socket)), m_exchange(std::move(exchange)) {}

void Connection::begin() {
  m_request_deadline = m_engine.now() + m_engine.limits().request_deadline;
  read_at_once();
}

// A peer usually sends its request with its connect, so the head is often there when the
// connection is taken: read straight away, without a round through the event loop. The socket
// was accepted non-blocking.
void Connection::read_at_once() {
  const ssize_t got = ::recv(m_socket.native_handle(), m_chunk, sizeof m_chunk, 0);
  if (got > 0) return after_read(ReadEnd::Data, static_cast<std::size_t>(got));
  if (got == 0) return after_read(ReadEnd::Closed, 0);
  if (!would_block(errno)) return after_read(ReadEnd::Failed, 0);
  read_more();
}

void Connection::set_deadline(TimePoint deadline) {
  m_deadline = deadline;
  m_engine.schedule(deadline);
}

void Connection::read_more() {
  // Silence per read, and the whole request's deadline.
  set_deadline(std::min(m_engine.now() + m_engine.limits().read_timeout, m_request_deadline));
  m_socket.async_read_some(asio::buffer(m_chunk), [self = shared_from_this()](std::error_code error, std::size_t got) {
    if (self->m_phase != Phase::Head && self->m_phase != Phase::Body) return;  // expired or evicted meanwhile
    if (error == asio::error::eof) return self->after_read(ReadEnd::Closed, 0);
    if (error) return self->after_read(ReadEnd::Failed, 0);
    self->after_read(ReadEnd::Data, got);
  });
}

void Connection::after_read(ReadEnd end, std::size_t got) {
  const bool head = m_phase == Phase::Head;
  if (end == ReadEnd::Closed)
    return refuse(head ? LoopbackReadFailure::ClosedBeforeHead : LoopbackReadFailure::ClosedMidBody);
  if (end == ReadEnd::Failed) return refuse(LoopbackReadFailure::Failed);
  m_buffer.append(m_chunk, got);
  head ? after_head_bytes() : after_body_bytes();
}

void Connection::after_head_bytes() {
  const std::size_t terminator = m_buffer.find(k_head_end);
  if (terminator == std::string::npos) {
    if (m_buffer.size() > m_engine.limits().head_bytes) return refuse(LoopbackReadFailure::HeadTooLarge);
    return read_more();
  }
  auto next = m_exchange->on_head(std::string_view(m_buffer).substr(0, terminator));
  if (next.response) {
    m_whole = next.whole;
    return write(std::move(*next.response));
  }
  m_body_length = next.body_length;
  m_buffer.erase(0, terminator + k_head_end.size());
  m_phase = Phase::Body;
  after_body_bytes();
}

void Connection::after_body_bytes() {
  if (m_buffer.size() < m_body_length) return read_more();
  m_buffer.resize(m_body_length);  // bytes beyond the declared length go with the connection
  m_whole = true;
  m_phase = Phase::Waiting;
  m_deadline = TimePoint::max();
  auto wait = m_exchange->on_body(std::move(m_buffer), LoopbackReply(m_engine.shared_from_this(), weak_from_this()));
  m_buffer = std::string();
  if (wait && m_phase == Phase::Waiting) {
    m_wait_expired = std::move(wait->expired);
    set_deadline(m_engine.now() + wait->limit);
  }
}

void Connection::refuse(LoopbackReadFailure failure) {
  std::string response = m_exchange->on_read_failure(failure);
  if (response.empty()) return close();
  write(std::move(response));
}

void Connection::answer(std::string response) {
  if (m_phase == Phase::Waiting) write(std::move(response));
}

void Connection::expire() {
  switch (m_phase) {
    case Phase::Head:
    case Phase::Body: {
      std::error_code ignored;
      m_socket.cancel(ignored);  // the pending read ends without effect
      return refuse(LoopbackReadFailure::Failed);
    }
    case Phase::Waiting:
      if (m_wait_expired) return write(m_wait_expired());
      return;
    case Phase::Writing:
    case Phase::Draining: return close();
    case Phase::Done: return;
  }
}

void Connection::write(std::string response) {
  m_phase = Phase::Writing;
  m_wait_expired = nullptr;
  m_out = std::move(response);
  // An answer fits the socket's buffer as a rule: written at once, the event loop only takes the rest.
  const ssize_t sent = ::send(m_socket.native_handle(), m_out.data(), m_out.size(), MSG_NOSIGNAL);
  if (sent < 0 && !would_block(errno)) return close();  // a peer that has gone away
  m_sent = sent > 0 ? static_cast<std::size_t>(sent) : 0;
  write_more();
}

void Connection::write_more() {
  if (m_sent == m_out.size()) return after_write();
  set_deadline(m_engine.now() + m_engine.limits().read_timeout);
  m_socket.async_write_some(asio::buffer(m_out.data() + m_sent, m_out.size() - m_sent),
                            [self = shared_from_this()](std::error_code error, std::size_t sent) {
                              if (self->m_phase != Phase::Writing) return;
                              if (error) return self->close();  // a peer that has gone away
                              self->m_sent += sent;
                              self->write_more();
                            });
}

// A close with unread request bytes would reset the connection and the peer could lose the
// answer. When the request was read whole and nothing more has come, the close is clean at once;
// otherwise the input is drained.
void Connection::after_write() {
  if (m_whole) {
    const ssize_t got = ::recv(m_socket.native_handle(), m_chunk, sizeof m_chunk, 0);
    if (got <= 0) return close();  // nothing pending, the peer's end closed, or the peer gone
    m_drained = static_cast<std::size_t>(got);
  }
  drain();
}

// The write side is shut and input discarded for a bounded time and amount.
void Connection::drain() {
  m_phase = Phase::Draining;
  m_out = std::string();
  std::error_code ignored;
  m_socket.shutdown(asio::socket_base::shutdown_send, ignored);
  set_deadline(m_engine.now() + m_engine.limits().drain_time);
  drain_more();
}

void Connection::drain_more() {
  m_socket.async_read_some(asio::buffer(m_chunk), [self = shared_from_this()](std::error_code error, std::size_t got) {
    if (self->m_phase != Phase::Draining) return;
    self->m_drained += got;
    if (error || got == 0 || self->m_drained >= self->m_engine.limits().drain_bytes) return self->close();
    self->drain_more();
  });
}

void Connection::close() {
  if (m_phase == Phase::Done) return;
  m_phase = Phase::Done;
  m_wait_expired = nullptr;
  std::error_code ignored;
  m_socket.close(ignored);
  m_engine.remove(*this);
}

}  // namespace halyx::loopback_detail
