#pragma once
// The server's insides, all on its event thread: the listener, the open connections in the order
// they were accepted, and one timer that checks every connection's deadline. Only `stop`,
// `open_connections` and posting an answer are called from other threads.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "common/file_descriptor.h"
#include "net/loopback_server.h"

namespace halyx::loopback_detail {

using TimePoint = std::chrono::steady_clock::time_point;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class Phase { Head, Body, Waiting, Writing, Draining, Done };

  Connection(Engine& engine, asio::ip::tcp::socket socket, std::unique_ptr<LoopbackExchange> exchange);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void begin();
  void answer(std::string response);
  // Its deadline has passed.
  void expire();
  // Closed without a byte to make room.
  void evict() { close(); }

  Phase phase() const { return m_phase; }
  TimePoint deadline() const { return m_deadline; }
  std::list<std::shared_ptr<Connection>>::iterator place;  // in the engine's list

 private:
  enum class ReadEnd { Data, Closed, Failed };
  void read_more();
  void after_read(ReadEnd end, std::size_t got);
  void read_at_once();
  void after_head_bytes();
  void after_body_bytes();
  void refuse(LoopbackReadFailure failure);
  void write(std::string response);
  void write_more();
  void after_write();
  void drain();
  void drain_more();
  void close();
  void set_deadline(TimePoint deadline);

  Engine& m_engine;
  asio::ip::tcp::socket m_socket;
  std::unique_ptr<LoopbackExchange> m_exchange;
  Phase m_phase = Phase::Head;
  TimePoint m_deadline = TimePoint::max();
  TimePoint m_request_deadline;
  std::string m_buffer;  // the head, then the body
  std::uint64_t m_body_length = 0;
  bool m_whole = false;  // every byte the request declared has been read
  std::function<std::string()> m_wait_expired;
  std::string m_out;
  std::size_t m_sent = 0;
  std::size_t m_drained = 0;
  char m_chunk[4096];
};

class Engine : public std::enable_shared_from_this<Engine> {
 public:
  Engine(LoopbackServerOptions options, std::uint16_t port);

  // Takes the bound listener; false when the event loop cannot watch it.
  bool listen(FileDescriptor listener);
  // The event thread's body, to the end of the last connection after a stop.
  void run();
  void stop();
  // Undoes `listen` on the calling thread when no event thread could start.
  void abandon();
  std::size_t open_connections() const { return m_open.load(); }

  asio::io_context& io() { return m_io; }
  const LoopbackLimits& limits() const { return m_options.limits; }
  TimePoint now() const { return m_options.now(); }
  // A connection's deadline moved: the next check comes no later than it.
  void schedule(TimePoint deadline);
  void remove(Connection& connection);

 private:
  void wait_for_peers();
  void accept_ready();
  void pause_accepting();
  void admit(FileDescriptor peer);
  bool evict_one();
  void arm_check(TimePoint at);
  void check_deadlines();
  void release_when_idle();

  LoopbackServerOptions m_options;
  std::uint16_t m_port;
  asio::io_context m_io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
  asio::ip::tcp::acceptor m_acceptor{m_io};
  asio::steady_timer m_accept_pause{m_io};
  bool m_peer_wait_queued = false;
  bool m_accept_paused = false;
  asio::steady_timer m_check{m_io};
  bool m_check_armed = false;
  TimePoint m_check_at = TimePoint::max();
  std::uint64_t m_check_generation = 0;
  std::atomic<bool> m_stop_requested{false};
  bool m_stopping = false;                               // event thread only
  std::list<std::shared_ptr<Connection>> m_connections;  // oldest first
  std::atomic<std::size_t> m_open{0};
};

}  // namespace halyx::loopback_detail
