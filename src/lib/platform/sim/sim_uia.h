#pragma once
// UI Automation over the element trees of the simulated world. Every object it hands out counts
// itself live while it exists, and the COM scope keeps a balance, so tests can check that a command
// released everything. Main thread only, and the hook thread while a hook procedure runs.

#include <atomic>

#include "platform/sim/sim_world.h"
#include "platform/ui_automation.h"

namespace halyx::platform::sim {

class SimUiAutomation final : public UiAutomation {
 public:
  explicit SimUiAutomation(SimWorld& world) : m_world(world) {}

  ComInit com_initialize_multithreaded() override;
  void com_uninitialize() override;
  Result<std::unique_ptr<UiaClient>> create_client() override;

  // Elements, arrays, conditions and clients alive now.
  int live_objects() const { return m_live_objects; }
  int com_balance() const { return m_com_balance; }

 private:
  friend class SimUiaCounted;

  SimWorld& m_world;
  // Atomic: the capture's hook thread makes and releases its objects too.
  std::atomic<int> m_live_objects{0};
  std::atomic<int> m_com_balance{0};
};

}  // namespace halyx::platform::sim
