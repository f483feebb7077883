#pragma once
// The simulated Windows desktop behind the windowing, input, UI Automation, screen capture and
// clock interfaces: z-ordered windows with owners, modal dialogs, focus-lock modes, an input
// budget, element trees with click reactions, a simulated browser, edit controls that follow
// typing and the clipboard, a composed framebuffer, failure injection, live-object counters and a
// journal of every effect. Main thread only.
//
// A desktop is described by a scenario (see README.md beside this file).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/screen_capture.h"
#include "platform/sim/sim_model.h"
#include "platform/ui_automation.h"
#include "platform/windowing.h"

namespace halyx::platform::sim {

enum class FocusLock {
  None,      // SetForegroundWindow always succeeds
  UntilAlt,  // refused until an Alt tap was seen
  Always,    // always refused
};

enum class ClockMode { Virtual, Real };

class SimDesktop final : public Windowing, public Input, public UiAutomation, public ScreenCapture, public Clock {
 public:
  using JournalSink = std::function<void(std::string)>;

  SimDesktop(Clipboard& clipboard, JournalSink journal, ClockMode mode = ClockMode::Virtual);
  ~SimDesktop() override;
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  // Replaces the whole desktop with the scenario. Fails with the loader's message and leaves the
  // current desktop as it was.
  Result<void> load_scenario(const Json& scenario);
  // Runs scenario actions in order; stops at the first bad one with its message.
  Result<void> apply_actions(const Json& actions);
  Result<void> apply_action(const Json& action, WindowHandle self = 0);
  // Windows, element values, clipboard, focus, foreground, counters.
  Json state();

  // Failure injection: the named call fails with `message` (a Windows/COM error text) until
  // cleared. Names: EnumWindows, GetWindowRect, SetCursorPos, GetDC, CreateDIBSection, BitBlt,
  // UiaCreate, ElementFromHandle, ElementFromPoint, GetFocusedElement, CreateTrueCondition,
  // FindAll, ElementArrayLength, ControlViewParent, CompareElements. CoInitializeEx takes the
  // message "already", "other_model" or "failed".
  void inject_failure(std::string call, std::string message);
  void clear_failures() { m_failures.clear(); }

  void set_clock_mode(ClockMode mode) { m_clock_mode = mode; }
  void set_focus_lock(FocusLock lock) { m_focus_lock = lock; }
  // Events SendInput still accepts; nullopt: no limit.
  void set_input_budget(std::optional<std::uint64_t> events) { m_input_budget = events; }

  // Counters the tests check after every command.
  int live_uia_objects() const { return m_live_uia_objects; }
  int com_balance() const { return m_com_balance; }
  int live_drawing_objects() const { return m_live_drawing_objects; }
  int alt_taps() const { return m_alt_taps; }
  int set_foreground_calls() const { return m_set_foreground_calls; }
  // Every input event SendInput accepted, oldest first.
  const std::vector<InputEvent>& input_log() const { return m_input_log; }
  void clear_input_log() { m_input_log.clear(); }
  // Virtual clock: every sleep, in order.
  const std::vector<std::int64_t>& sleeps() const { return m_sleeps; }

  SimWindow* window(WindowHandle hwnd);
  // The first element whose automation id, else name, equals `key`; -1 when none.
  int find_element(const SimWindow& window, std::string_view key) const;
  Rect element_screen_rect(const SimWindow& window, int index) const;  // requires a known rect
  const std::vector<WindowHandle>& z_order() const { return m_z_order; }
  Rect screen() const { return m_screen; }

  // Windowing
  Result<std::vector<WindowHandle>> enumerate_top_level() override;
  std::u16string text(WindowHandle window, std::size_t max_units) override;
  std::u16string class_name(WindowHandle window, std::size_t max_units) override;
  Result<Rect> rect(WindowHandle window) override;
  std::uint32_t thread_id(WindowHandle window) override;
  std::uint32_t process_id(WindowHandle window) override;
  bool is_visible(WindowHandle window) override;
  bool is_enabled(WindowHandle window) override;
  bool is_iconic(WindowHandle window) override;
  WindowHandle parent(WindowHandle window) override;
  WindowHandle owner(WindowHandle window) override;
  bool is_popup(WindowHandle window) override;
  WindowHandle foreground() override;
  bool set_foreground(WindowHandle window) override;
  void bring_to_top(WindowHandle window) override;
  void restore(WindowHandle window) override;
  std::uint32_t current_thread_id() override { return m_caller_thread; }
  bool attach_thread_input(std::uint32_t from_thread, std::uint32_t to_thread, bool attach) override;
  WindowHandle root_window_at(Point point) override;
  std::map<std::uint32_t, std::string> process_names(const std::vector<std::uint32_t>& pids) override;

  // Input
  std::uint32_t send(std::span<const InputEvent> events) override;
  Result<void> set_cursor_position(Point point) override;
  Point cursor_position() override { return m_cursor; }
  void tap_alt() override;
  std::optional<KeyStroke> key_for_char(char16_t character) override;

  // UI Automation
  ComInit com_initialize_multithreaded() override;
  void com_uninitialize() override;
  Result<std::unique_ptr<UiaClient>> create_client() override;

  // Screen capture
  Rect virtual_screen() override { return m_screen; }
  std::unique_ptr<ScreenContext> screen_context() override;
  Result<std::unique_ptr<ScreenSection>> create_section(const ScreenContext& screen, std::int32_t width,
                                                        std::int32_t height) override;
  Result<void> copy_screen(const ScreenContext& screen, ScreenSection& section, Point origin) override;

  // Clock
  std::int64_t now_ms() const override;
  void sleep_ms(std::int64_t ms) override;
  // Moves virtual time on and runs what falls due (page loads); real mode only runs due work.
  void advance(std::int64_t ms);

 private:
  friend class SimUiaCounted;
  friend class SimUiaClient;
  friend class SimUiaElement;
  friend class SimUiaArray;
  friend class SimUiaCondition;
  friend class SimDrawingObject;
  struct Timer {
    std::int64_t due;
    std::uint64_t order;
    std::function<void()> run;
  };

  void journal(std::string entry) { m_journal(std::move(entry)); }
  std::optional<std::string> failure(std::string_view call) const;
  void run_due_timers();
  void schedule(std::int64_t delay_ms, std::function<void()> run);

  // Desktop changes (sim_desktop.cpp).
  Result<WindowHandle> open_window(const Json& declaration, WindowHandle self);
  void close_window(WindowHandle hwnd);
  void activate(WindowHandle hwnd);
  void raise(WindowHandle hwnd);
  void refresh_owner_enabled();
  std::u16string window_title(const SimWindow& window) const;

  // Input effects (sim_input.cpp).
  void apply_event(const InputEvent& event);
  void on_key_down(std::uint16_t vk);
  void on_character(char32_t character);
  void on_mouse_click(MouseAction action);
  void type_into_focus(const std::string& text);
  void focus_next(SimWindow& window, bool backwards);
  void set_value(SimWindow& window, int index, std::string value);
  void start_navigation(SimWindow& window, std::string url);
  void click_element(SimWindow& window, int index);
  int element_at(const SimWindow& window, Point point) const;
  bool key_held(std::uint16_t vk) const { return m_keys_down.contains(vk); }

  // Composition (sim_capture.cpp).
  void compose(Rect area, std::uint8_t* pixels) const;

  Clipboard& m_clipboard;
  JournalSink m_journal;
  ClockMode m_clock_mode;
  std::int64_t m_virtual_now = 0;
  std::int64_t m_real_start = 0;
  std::vector<std::int64_t> m_sleeps;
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
  std::set<std::pair<std::uint32_t, std::uint32_t>> m_attached;

  FocusLock m_focus_lock = FocusLock::None;
  bool m_alt_seen = false;
  int m_alt_taps = 0;
  int m_set_foreground_calls = 0;
  std::optional<std::uint64_t> m_input_budget;
  std::vector<InputEvent> m_input_log;
  std::set<std::uint16_t> m_keys_down;
  std::set<MouseAction> m_buttons_down;
  char16_t m_pending_high_surrogate = 0;
  Point m_cursor{0, 0};

  bool m_loading = false;
  std::map<std::string, std::string, std::less<>> m_failures;
  int m_live_uia_objects = 0;
  int m_com_balance = 0;
  int m_live_drawing_objects = 0;
};

}  // namespace halyx::platform::sim
