#pragma once
// The roots the user has imported. Every path a Tailor command reads, expands or reveals must lie
// under one of them or under the application's own "tailor" folder. Safe from any thread.

#include <mutex>
#include <set>
#include <string>

namespace halyx {

class TailorRoots {
 public:
  void add(std::string root) {
    std::lock_guard lock(m_mutex);
    m_roots.insert(std::move(root));
  }
  std::set<std::string> snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_roots;
  }

 private:
  mutable std::mutex m_mutex;
  std::set<std::string> m_roots;
};

}  // namespace halyx
