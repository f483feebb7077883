#pragma once
// A simulated desktop on a virtual clock with the desktop commands bound, for the tests of this
// folder. Header-only: test programs include it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/desktop_commands.h"
#include "framework/command_registry.h"
#include "framework/dispatcher.h"
#include "framework/ipc_message.h"
#include "framework/managed_states.h"
#include "framework/runtime.h"
#include "platform/sim/sim_platform.h"

namespace halyx::desktop::testing {

class NullEvents final : public EventSink {
 public:
  void emit(std::string, Json) override {}
};

class DesktopFixture : public ::testing::Test {
 protected:
  DesktopFixture() { bind_desktop_commands(m_registry); }

  platform::sim::SimDesktop& desk() { return m_platform.desktop(); }
  platform::sim::SimPlatform& sim() { return m_platform; }
  platform::Platform& platform() { return m_platform; }

  void load(const Json& scenario) {
    auto loaded = desk().load_scenario(scenario);
    ASSERT_TRUE(loaded) << loaded.error();
    desk().clear_input_log();
  }
  void load(const char* scenario) { load(Json::parse(scenario)); }

  // Runs one command the way the dispatcher does: {"cmd": name, "args": {...}}.
  CallOutcome invoke(const std::string& message) {
    auto parsed = parse_ipc_message(message);
    if (!parsed) return fail(parsed.error());
    CommandContext context{m_states, m_events, m_platform, runtime()};
    return run_command(parsed->call, m_registry, context);
  }
  Json invoke_ok(const std::string& message) {
    auto outcome = invoke(message);
    EXPECT_TRUE(outcome) << message << " → " << (outcome ? "" : outcome.error());
    return outcome ? outcome->json() : Json();
  }
  std::string invoke_error(const std::string& message) {
    auto outcome = invoke(message);
    EXPECT_FALSE(outcome) << message << " unexpectedly succeeded";
    return outcome ? "" : outcome.error();
  }

  // Every command releases its elements, balances COM and frees its drawing objects.
  void expect_released() {
    EXPECT_EQ(desk().live_uia_objects(), 0);
    EXPECT_EQ(desk().com_balance(), 0);
    EXPECT_EQ(desk().live_drawing_objects(), 0);
  }

  bool journal_has(std::string_view text) const {
    for (const auto& entry : m_platform.journal())
      if (entry.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  Runtime& runtime() {
    if (!m_runtime) m_runtime = std::make_unique<Runtime>(1, 1);
    return *m_runtime;
  }

  platform::sim::SimPlatform m_platform;
  CommandRegistry m_registry;
  ManagedStates m_states;
  NullEvents m_events;
  std::unique_ptr<Runtime> m_runtime;
};

}  // namespace halyx::desktop::testing
