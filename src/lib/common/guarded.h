#pragma once
// A value beside its mutex whose lock becomes unusable when a region holding it throws, so a
// half-done update is never read as whole. Safe from any thread.

#include <exception>
#include <mutex>
#include <string_view>
#include <type_traits>

namespace halyx {

inline constexpr std::string_view k_poisoned_lock = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : m_value(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs `region(value)` under the lock and answers true, or answers false without running it when
  // the lock is unusable. A throw from the region leaves the lock unusable and goes on up.
  template <class Region>
  bool with(Region&& region) {
    std::lock_guard lock(m_mutex);
    if (m_poisoned) return false;
    try {
      region(m_value);
    } catch (...) {
      m_poisoned = true;
      throw;
    }
    return true;
  }

  bool poisoned() {
    std::lock_guard lock(m_mutex);
    return m_poisoned;
  }

 private:
  std::mutex m_mutex;
  bool m_poisoned = false;
  T m_value{};
};

}  // namespace halyx
