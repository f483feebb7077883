#pragma once
// The clock behind every fixed wait of the desktop commands. The app uses real time; unit tests
// use a virtual clock whose sleep only moves time on. Main thread only.

#include <cstdint>

namespace halyx::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start.
  virtual std::int64_t now_ms() const = 0;
  // Blocks the calling thread for `ms` milliseconds.
  virtual void sleep_ms(std::int64_t ms) = 0;
};

}  // namespace halyx::platform
