#pragma once
// Stands in for the app's main thread: work posted from any thread runs here one item at a time.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace halyx::cmdhost {

class MainLoop {
 public:
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(m_mutex);
      m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
  }
  void quit() {
    {
      std::lock_guard lock(m_mutex);
      m_quit = true;
    }
    m_wake.notify_all();
  }
  // Runs posted work until `quit`.
  void run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
      if (m_quit) return;
      auto work = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      work();
      lock.lock();
    }
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  bool m_quit = false;
};

}  // namespace halyx::cmdhost
