#pragma once
// A simulated desktop with the desktop commands bound, for the desktop command tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "desktop/desktop_commands.h"
#include "testing/command_caller.h"

namespace halyx::testing {

class DesktopFixture : public ::testing::Test {
 protected:
  platform::sim::SimDesktop& desk() { return m_caller.platform().desktop(); }
  platform::sim::SimPlatform& sim() { return m_caller.platform(); }
  platform::Platform& platform() { return m_caller.platform(); }

  void load(const Json& scenario) {
    auto loaded = desk().load_scenario(scenario);
    ASSERT_TRUE(loaded) << loaded.error();
    desk().clear_input_log();
  }
  void load(const char* scenario) { load(Json::parse(scenario)); }

  // Runs one command the way the dispatcher does: {"cmd": name, "args": {...}}.
  CallOutcome invoke(const std::string& message) { return m_caller.invoke(message); }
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

  bool journal_has(std::string_view text) {
    for (const auto& entry : sim().journal())
      if (entry.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  CommandCaller m_caller{bind_desktop_commands};
};

}  // namespace halyx::testing
