#pragma once
// The clock over the simulated world's timeline. On the virtual timeline a sleep moves time on at
// once and runs whatever falls due (page loads); on real time it blocks, then runs due work. Main
// thread only.

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/sim/sim_world.h"

namespace halyx::platform::sim {

class SimClock final : public Clock {
 public:
  explicit SimClock(SimWorld& world) : m_world(world) {}

  std::int64_t now_ms() const override { return m_world.now_ms(); }
  void sleep_ms(std::int64_t ms) override;

  // Every sleep, in order.
  const std::vector<std::int64_t>& sleeps() const { return m_sleeps; }

 private:
  SimWorld& m_world;
  std::vector<std::int64_t> m_sleeps;
};

}  // namespace halyx::platform::sim
