#include "platform/sim/sim_platform.h"

#include <fmt/format.h>

namespace halyx::platform::sim {

SimPlatform::SimPlatform() = default;
SimPlatform::~SimPlatform() = default;

Result<void> SimPlatform::set_process_dpi_awareness(int value) {
  // Windows refuses a second declaration with E_ACCESSDENIED; the simulation does the same.
  if (m_dpi_set) return fail("SetProcessDpiAwareness: access denied");
  m_dpi_set = true;
  record(fmt::format("dpi_awareness {}", value));
  return {};
}

std::unique_ptr<SimPlatform> make_default_platform() { return std::make_unique<SimPlatform>(); }

}  // namespace halyx::platform::sim
