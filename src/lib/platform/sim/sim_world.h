#pragma once
// The shared model of the simulated Windows desktop: z-ordered windows with owners and modal
// dialogs, their element trees, the process list, the foreground and its focus-lock rules, the
// input budget, the timeline with its pending work (page loads), injected failures, the clipboard
// and the journal every effect goes to. The facility classes (windowing, input, UI Automation,
// capture, clock) read and change the desktop only through this model. Main thread only.
//
// A world is described by a scenario (see README.md beside this file).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "platform/clipboard.h"
#include "platform/sim/sim_journal.h"
#include "platform/sim/sim_model.h"

namespace halyx::platform::sim {

enum class FocusLock {
  None,      // SetForegroundWindow always succeeds
  UntilAlt,  // refused until an Alt tap was seen
  Always,    // always refused
};

enum class ClockMode { Virtual, Real };

class SimWorld {
 public:
  SimWorld(Clipboard& clipboard, SimJournal& journal, ClockMode mode);
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  // Scenarios and actions (sim_world_script.cpp). A bad scenario fails with the loader's message
  // and leaves the world as it was; a list of actions stops at the first bad one.
  Result<void> load_scenario(const Json& scenario);
  Result<void> apply_actions(const Json& actions);
  Result<void> apply_action(const Json& action, WindowHandle self = 0);

  // Failure injection: the named call fails with `message` (a Windows/COM error text) until
  // cleared. Names: EnumWindows, GetWindowRect, SetCursorPos, GetDC, CreateDIBSection, BitBlt,
  // UiaCreate, ElementFromHandle, ElementFromPoint, GetFocusedElement, CreateTrueCondition,
  // FindAll, ElementArrayLength, ControlViewParent, CompareElements. CoInitializeEx takes the
  // message "already", "other_model" or "failed".
  void inject_failure(std::string call, std::string message);
  void clear_failures() { m_failures.clear(); }
  std::optional<std::string> failure(std::string_view call) const;

  // The timeline. Virtual time moves only through advance(); real time is the steady clock.
  ClockMode clock_mode() const { return m_clock_mode; }
  void set_clock_mode(ClockMode mode) { m_clock_mode = mode; }
  std::int64_t now_ms() const;
  // Moves virtual time on by `ms` (saturating) and runs what falls due; real mode only runs due work.
  void advance(std::int64_t ms);
  void run_due_timers();
  void schedule(std::int64_t delay_ms, std::function<void()> run);

  // Windows.
  SimWindow* window(WindowHandle hwnd);
  const SimWindow* window(WindowHandle hwnd) const;
  const std::vector<WindowHandle>& z_order() const { return m_z_order; }  // top first
  Rect screen() const { return m_screen; }
  std::uint32_t desktop_color() const { return m_desktop_color; }
  std::uint32_t caller_thread() const { return m_caller_thread; }
  const std::map<std::uint32_t, std::string>& processes() const { return m_processes; }
  // Runs due work first; 0 when the foreground window is gone.
  WindowHandle foreground();
  // Enabled, and not disabled by an open modal dialog it owns.
  bool window_enabled(WindowHandle hwnd) const;
  // The top shown window under the point, 0 when none.
  WindowHandle root_window_at(Point point) const;
  Result<WindowHandle> open_window(const Json& window, WindowHandle self);
  // The windows it owns close with it; the owner gets the foreground back.
  void close_window(WindowHandle hwnd);
  // Makes it the foreground window and raises it.
  void activate(WindowHandle hwnd);
  // Puts it on top of its band (topmost or not), its owned windows above it.
  void raise(WindowHandle hwnd);

  // Focus-lock rules for SetForegroundWindow.
  void set_focus_lock(FocusLock lock) { m_focus_lock = lock; }
  void note_alt_tap() { m_alt_seen = true; }
  bool foreground_change_allowed() const {
    return m_focus_lock == FocusLock::None || (m_focus_lock == FocusLock::UntilAlt && m_alt_seen);
  }
  void forget_alt_tap() { m_alt_seen = false; }

  // Events SendInput still accepts; nullopt: no limit.
  void set_input_budget(std::optional<std::uint64_t> events) { m_input_budget = events; }
  // How many of `count` events the budget admits; they are taken from it.
  std::size_t admit_input(std::size_t count);

  Clipboard& clipboard() { return m_clipboard; }
  const Clipboard& clipboard() const { return m_clipboard; }
  void journal(std::string entry) { m_journal.add(std::move(entry)); }

  // Held by input while it takes effect and by a hook procedure while it runs (sim_hooks.h): the
  // one moment another thread reads the world.
  std::mutex& model_mutex() { return m_model; }

 private:
  struct Timer {
    std::int64_t due;
    std::uint64_t order;
    std::function<void()> run;
  };
  // Takes the next timer due at or before `limit`; nullopt when none is.
  std::optional<Timer> take_due_timer(std::int64_t limit);

  Clipboard& m_clipboard;
  SimJournal& m_journal;
  ClockMode m_clock_mode;
  std::int64_t m_virtual_now = 0;
  std::int64_t m_real_start = 0;
  std::vector<Timer> m_timers;
  std::uint64_t m_timer_order = 0;

  Rect m_screen{0, 0, 1920, 1080};
  std::uint32_t m_desktop_color = 0x1E3A5F;
  std::map<WindowHandle, SimWindow> m_windows;
  std::vector<WindowHandle> m_z_order;  // top first
  std::map<std::uint32_t, std::string> m_processes;
  WindowHandle m_foreground = 0;
  WindowHandle m_next_handle = 0x10000;
  std::uint32_t m_next_pid = 4000;
  std::uint32_t m_caller_thread = 7001;

  FocusLock m_focus_lock = FocusLock::None;
  bool m_alt_seen = false;
  std::optional<std::uint64_t> m_input_budget;

  bool m_loading = false;
  std::map<std::string, std::string, std::less<>> m_failures;
  std::mutex m_model;
};

}  // namespace halyx::platform::sim
