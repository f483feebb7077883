/*
 * Builds the simulated platform and journals its DPI declaration. The default platform differs
 * from a plain one in its bounded journal, real clock and startup scenario.
 */
#include "platform/sim/sim_platform.h"

#include <fmt/format.h>

#include "platform/sim/default_scenario.h"

namespace halyx::platform::sim {

SimPlatform::SimPlatform(std::optional<std::size_t> journal_limit) : m_journal(journal_limit) {}
SimPlatform::~SimPlatform() = default;

Result<void> SimPlatform::set_process_dpi_awareness(int value) {
  // Windows refuses a second declaration with E_ACCESSDENIED; the simulation does the same.
  if (m_dpi_set) return fail("SetProcessDpiAwareness: access denied");
  // Set once and not cleared here, so a refused second call returns before it adds a journal
  // entry.
  m_dpi_set = true;
  record(fmt::format("dpi_awareness {}", value));
  return {};
}

std::unique_ptr<SimPlatform> make_default_platform() {
  auto platform = std::make_unique<SimPlatform>(k_default_journal_limit);
  platform->desktop().set_clock_mode(ClockMode::Real);
  load_startup_scenario(platform->desktop());
  return platform;
}

}  // namespace halyx::platform::sim
