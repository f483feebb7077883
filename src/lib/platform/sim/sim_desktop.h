#pragma once
// The simulated Windows desktop: one world (sim_world.h) and the facilities over it, windowing,
// input, UI Automation, screen capture and the clock, each its own class. Scenarios and actions
// change the world; state() is the picture of it that tests and the command host read, and the
// counters below are what the tests check after every command. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "platform/sim/sim_capture.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_hooks.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_uia.h"
#include "platform/sim/sim_windowing.h"
#include "platform/sim/sim_world.h"

namespace halyx::platform::sim {

class SimDesktop {
 public:
  SimDesktop(Clipboard& clipboard, SimJournal& journal, ClockMode mode = ClockMode::Virtual);
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  // Replaces the whole desktop with the scenario. Fails with the loader's message and leaves the
  // current desktop as it was.
  Result<void> load_scenario(const Json& scenario);
  // Runs scenario actions in order; stops at the first bad one with its message.
  // The user's own input ("user_click", "user_wheel", "user_keys", "user_type", "user_key") goes
  // through the input and its hooks; everything else to the world.
  Result<void> apply_actions(const Json& actions);
  Result<void> apply_action(const Json& action, WindowHandle self = 0);
  // Windows, element values, clipboard, focus, foreground, counters.
  Json state();

  SimWorld& world() { return m_world; }
  SimWindowing& windowing() { return m_windowing; }
  SimInput& input() { return m_input; }
  SimInputHooks& input_hooks() { return m_hooks; }
  SimUiAutomation& ui_automation() { return m_ui_automation; }
  SimScreenCapture& screen_capture() { return m_screen_capture; }
  SimClock& clock() { return m_clock; }

  // Shorthands for the tests.
  void inject_failure(std::string call, std::string message) {
    m_world.inject_failure(std::move(call), std::move(message));
  }
  void clear_failures() { m_world.clear_failures(); }
  void set_clock_mode(ClockMode mode) { m_world.set_clock_mode(mode); }
  void set_focus_lock(FocusLock lock) { m_world.set_focus_lock(lock); }
  void set_input_budget(std::optional<std::uint64_t> events) { m_world.set_input_budget(events); }
  void advance(std::int64_t ms) { m_world.advance(ms); }
  SimWindow* window(WindowHandle hwnd) { return m_world.window(hwnd); }
  const std::vector<WindowHandle>& z_order() const { return m_world.z_order(); }

  int live_uia_objects() const { return m_ui_automation.live_objects(); }
  int com_balance() const { return m_ui_automation.com_balance(); }
  int live_drawing_objects() const { return m_screen_capture.live_drawing_objects(); }
  int alt_taps() const { return m_input.alt_taps(); }
  int set_foreground_calls() const { return m_windowing.set_foreground_calls(); }
  const std::vector<InputEvent>& input_log() const { return m_input.log(); }
  void clear_input_log() { m_input.clear_log(); }
  const std::vector<std::int64_t>& sleeps() const { return m_clock.sleeps(); }

 private:
  SimJournal& m_journal;
  SimWorld m_world;
  SimWindowing m_windowing{m_world};
  SimInput m_input{m_world};
  SimInputHooks m_hooks{m_world, m_input.keys_down()};
  SimUiAutomation m_ui_automation{m_world};
  SimScreenCapture m_screen_capture{m_world};
  SimClock m_clock{m_world};
};

}  // namespace halyx::platform::sim
