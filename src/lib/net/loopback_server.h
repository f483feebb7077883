#pragma once
// A loopback HTTP/1.1 server of one request per connection, served by one event thread: it reads
// a head within bounds, lets the service answer at once or after the body (later, from any thread),
// writes the answer and closes: at once when the request was read whole and the peer sends nothing
// more, else after draining what it still sends. An idle or half-read connection
// costs a socket and its buffer, never a thread. At the connection cap the oldest connection that
// is still reading its head (or already answered and draining) is closed to take the new one; a
// connection whose head was read is never closed for room. Used by the agent bridge and the
// command host.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halyx {

// Every bound the server puts on one connection and on the listener.
struct LoopbackLimits {
  std::size_t head_bytes = 16 * 1024;                  // a head still unterminated beyond this is refused
  std::chrono::milliseconds read_timeout{15'000};      // silence allowed per read (and per write)
  std::chrono::milliseconds request_deadline{30'000};  // head and body together
  std::size_t max_connections = 256;                   // a newcomer past it takes a half-read one's place, or is closed
  std::chrono::milliseconds drain_time{1'000};         // unread input discarded after an answer
  std::size_t drain_bytes = 64 * 1024;
  // The longest the event thread sleeps between deadline checks while connections are open; only a
  // clock that can jump (a test's) needs it short.
  std::chrono::milliseconds deadline_recheck{1'000};
};

// The clock every deadline is measured on.
using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

enum class LoopbackReadFailure { ClosedBeforeHead, HeadTooLarge, ClosedMidBody, Failed };

namespace loopback_detail {
class Engine;
class Connection;
}  // namespace loopback_detail

// Where the service sends the answer of one request: the whole response, head and body. The first
// answer of a connection wins; later ones, and answers to a connection already gone, are dropped.
// Copyable; safe from any thread.
class LoopbackReply {
 public:
  LoopbackReply(std::shared_ptr<loopback_detail::Engine> engine, std::weak_ptr<loopback_detail::Connection> connection)
      : m_engine(std::move(engine)), m_connection(std::move(connection)) {}
  void send(std::string response) const;

 private:
  std::shared_ptr<loopback_detail::Engine> m_engine;
  std::weak_ptr<loopback_detail::Connection> m_connection;
};

// How long the server waits for the answer, and what it answers when none came.
struct LoopbackWait {
  std::chrono::milliseconds limit;
  std::function<std::string()> expired;
};

// One connection's request as the service sees it. Made per connection and called on the event
// thread only; it must not block. An empty response closes the connection without a byte.
class LoopbackExchange {
 public:
  virtual ~LoopbackExchange() = default;

  struct AfterHead {
    std::optional<std::string> response;  // answered at once, the body unread
    std::uint64_t body_length = 0;        // else: the body to read
    // With a response: the head declared no body, so no more bytes are due from the peer.
    bool whole = false;
  };
  // The text before CR LF CR LF.
  virtual AfterHead on_head(std::string_view head) = 0;
  // The body, exactly `body_length` bytes: answer through `reply`, now or later. Without a wait
  // the connection waits for its answer as long as it takes.
  virtual std::optional<LoopbackWait> on_body(std::string body, LoopbackReply reply) = 0;
  virtual std::string on_read_failure(LoopbackReadFailure failure) = 0;
};

struct LoopbackServerOptions {
  LoopbackLimits limits;
  SteadyNow now = std::chrono::steady_clock::now;
  std::string thread_name;
  int backlog = 128;
  // One exchange per accepted connection, given the bound port.
  std::function<std::unique_ptr<LoopbackExchange>(std::uint16_t port)> exchange;
};

class LoopbackServer {
 public:
  // Binds 127.0.0.1 at `port` (0: any free one) and starts the event thread. Fails with
  // "bind 127.0.0.1:{}: {}", "nonblocking: {}", "local addr: {}", "refusing non-loopback bind {}"
  // or "spawn accept thread: {}"; nothing stays open then.
  static Result<std::unique_ptr<LoopbackServer>> start(std::uint16_t port, LoopbackServerOptions options);

  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return m_port; }
  // Connections open now, any phase. Safe from any thread.
  std::size_t open_connections() const;
  // Closes the listener before it returns; the connections already open are served to their end,
  // then the event thread ends by itself.
  void stop();

  LoopbackServer(std::shared_ptr<loopback_detail::Engine> engine, std::uint16_t port)
      : m_engine(std::move(engine)), m_port(port) {}

 private:
  std::shared_ptr<loopback_detail::Engine> m_engine;
  std::uint16_t m_port;
};

}  // namespace halyx
