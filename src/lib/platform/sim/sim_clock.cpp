/*
 * Logs each sleep before waiting; a virtual sleep of 400 advances the world by 400, a real one
 * blocks and passes 0.
 */
#include "platform/sim/sim_clock.h"

#include <chrono>
#include <thread>

namespace halyx::platform::sim {

void SimClock::sleep_ms(std::int64_t ms) {
  m_sleeps.push_back(ms);
  const bool virtual_time = m_world.clock_mode() == ClockMode::Virtual;
  if (!virtual_time && ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  m_world.advance(virtual_time ? ms : 0);
}

}  // namespace halyx::platform::sim
