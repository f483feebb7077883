#include "agent_bridge/bridge_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "agent_bridge/bridge_http.h"

namespace halyx {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t k_chunk = 4096;

enum class ReadEnd { Data, Closed, Failed };

// Reads with the per-read silence limit and the whole request's deadline.
class ConnectionReader {
 public:
  ConnectionReader(int fd, const BridgeLimits& limits)
      : m_fd(fd), m_limits(limits), m_deadline(Clock::now() + limits.request_deadline) {}

  ReadEnd read_more(std::string& buffer) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
      if (left.count() <= 0) return ReadEnd::Failed;
      pollfd waiting{m_fd, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(std::min(left, m_limits.read_timeout).count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return ReadEnd::Failed;
      char chunk[k_chunk];
      const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got < 0) return ReadEnd::Failed;
      if (got == 0) return ReadEnd::Closed;
      buffer.append(chunk, static_cast<std::size_t>(got));
      return ReadEnd::Data;
    }
  }

 private:
  int m_fd;
  const BridgeLimits& m_limits;
  Clock::time_point m_deadline;
};

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // a peer that has gone away: the answer is dropped silently
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// After the answer, unread request bytes would make close() reset the connection and the peer
// could lose the answer: shut the write side and discard input for a bounded time and amount.
void drain_and_close(FileDescriptor socket, const BridgeLimits& limits) {
  ::shutdown(socket.get(), SHUT_WR);
  const auto until = Clock::now() + limits.drain_time;
  std::size_t discarded = 0;
  while (discarded < limits.drain_bytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    pollfd waiting{socket.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[k_chunk];
    const ssize_t got = ::recv(socket.get(), chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    discarded += static_cast<std::size_t>(got);
  }
}

struct Answer {
  std::uint16_t status;
  std::string body;
};

Answer refusal_answer(const BridgeRefusal& refusal, const Json& id = nullptr) {
  return {refusal.status, bridge_error_body(refusal, id)};
}

std::optional<std::string> header_of(const BridgeRequestHead& head, const char* name) {
  const auto it = head.headers.find(name);
  if (it == head.headers.end()) return std::nullopt;
  return it->second;
}

Answer answer_request(int fd, BridgeConnectionContext& context) {
  const BridgeLimits& limits = context.limits;
  ConnectionReader reader(fd, limits);
  std::string buffer;
  std::size_t terminator = std::string::npos;
  while ((terminator = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > limits.head_bytes) return refusal_answer(bridge_refusal_head_too_large());
    const ReadEnd end = reader.read_more(buffer);
    if (end == ReadEnd::Closed) return refusal_answer(bridge_refusal_closed_before_head());
    if (end == ReadEnd::Failed) return refusal_answer(bridge_refusal_read_failed());
  }
  const auto parsed = parse_bridge_head(std::string_view(buffer).substr(0, terminator), limits.body_bytes);
  if (parsed.refusal) return refusal_answer(*parsed.refusal);
  const BridgeRequestHead& head = parsed.head;

  // Origin, route and token before any body byte is read, so an unauthenticated peer cannot make
  // the bridge hold its body.
  const auto route = route_bridge_request(head, context.token);
  if (route.health) return {200, bridge_health_body()};
  if (route.refusal) return refusal_answer(*route.refusal);

  std::string body = buffer.substr(terminator + 4);
  buffer.clear();
  while (body.size() < head.content_length) {
    const ReadEnd end = reader.read_more(body);
    if (end == ReadEnd::Closed) return refusal_answer(bridge_refusal_closed_mid_body());
    if (end == ReadEnd::Failed) return refusal_answer(bridge_refusal_read_failed());
  }
  body.resize(head.content_length);

  const auto checked = check_bridge_body(body);
  if (checked.refusal) return refusal_answer(*checked.refusal);

  auto registered = context.pending->register_request(context.stop);
  if (!registered) return refusal_answer(bridge_refusal_revoked(), checked.id);
  auto& [request_id, receiver] = *registered;
  if (!context.emitter->emit_request(request_id, body)) {
    context.pending->remove(request_id);
    return refusal_answer(bridge_refusal_unreachable_window(), checked.id);
  }
  auto outcome = receiver.wait_for(bridge_wait_from_header(header_of(head, "x-halyx-timeout-ms")));
  if (auto* text = std::get_if<std::string>(&outcome)) return {200, std::move(*text)};
  if (std::get<OneShotEnd>(outcome) == OneShotEnd::TimedOut) {
    context.pending->remove(request_id);
    return refusal_answer(bridge_refusal_timed_out(), checked.id);
  }
  return refusal_answer(bridge_refusal_revoked(), checked.id);
}

}  // namespace

void serve_bridge_connection(FileDescriptor socket, const std::shared_ptr<BridgeConnectionContext>& context) {
  try {
    const auto timeout = context->limits.read_timeout;
    const timeval limit{static_cast<time_t>(timeout.count() / 1000),
                        static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    Answer answer = answer_request(socket.get(), *context);
    // Head and body in one write: two small writes would wait on each other's acknowledgement.
    std::string response = bridge_response_head(answer.status, answer.body.size());
    response += answer.body;
    send_all(socket.get(), response);
    drain_and_close(std::move(socket), context->limits);
  } catch (...) {
    // Out of memory or a failed lock: the connection is dropped, the process goes on.
  }
}

}  // namespace halyx
