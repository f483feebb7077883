/*
 * Runs short work on a fixed set of threads sharing one io_context, and blocking work on threads
 * that are added on demand and take jobs from a queue under m_mutex. The destructor signals both
 * groups to end and then joins them.
 */
#include "framework/runtime.h"

#include <asio/post.hpp>

namespace halyx {

Runtime::Runtime(unsigned worker_count, unsigned max_blocking_threads)
    : m_guard(asio::make_work_guard(m_io)), m_max_blocking(max_blocking_threads) {
  // The work guard is built before these threads start; without it run() would return as soon as
  // there was nothing to do.
  for (unsigned i = 0; i < worker_count; ++i) m_workers.emplace_back([this] { m_io.run(); });
}

Runtime::~Runtime() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_guard.reset();
  // Handlers not yet started are dropped here, whereas blocking work already queued is still run
  // before its threads end.
  m_io.stop();
  for (auto& t : m_workers) t.join();
  for (auto& t : m_blocking) t.join();
}

void Runtime::spawn(std::function<void()> work) {
  asio::post(m_io, std::move(work));
}

void Runtime::spawn_blocking(std::function<void()> work) {
  std::lock_guard lock(m_mutex);
  m_queue.push_back(std::move(work));
  // A new thread needs m_mutex to enter its loop, so it sees the job queued above once this call
  // returns.
  if (m_idle == 0 && m_blocking.size() < m_max_blocking) {
    m_blocking.emplace_back([this] { blocking_loop(); });
  } else {
    m_wake.notify_one();
  }
}

void Runtime::blocking_loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_idle;
    m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
    --m_idle;
    // An empty queue after the wait can only mean stopping; while jobs remain, the loop goes on
    // even when stopping.
    if (m_queue.empty()) return;  // stopping
    auto work = std::move(m_queue.front());
    m_queue.pop_front();
    // The job runs unlocked so that other threads can queue and take work, and so that it may call
    // spawn_blocking itself.
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace halyx
