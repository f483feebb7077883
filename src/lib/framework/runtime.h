#pragma once
// The async runtime: worker threads for short work and an elastic blocking pool for bodies that
// wait (network, browser launch, file pickers). Both are safe to use from any thread.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace halyx {

class Runtime {
 public:
  explicit Runtime(unsigned worker_count = 2, unsigned max_blocking_threads = 128);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Short, non-blocking work on the worker threads (also their timers, through `io()`).
  void spawn(std::function<void()> work);
  // Work that may block; a thread is added when none is idle, up to the cap, then work queues.
  void spawn_blocking(std::function<void()> work);
  asio::io_context& io() { return m_io; }

 private:
  void blocking_loop();

  asio::io_context m_io;
  asio::executor_work_guard<asio::io_context::executor_type> m_guard;
  std::vector<std::thread> m_workers;

  std::mutex m_mutex;  // guards the fields below
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  std::vector<std::thread> m_blocking;
  unsigned m_idle = 0;
  unsigned m_max_blocking;
  bool m_stopping = false;
};

}  // namespace halyx
