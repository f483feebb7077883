/*
 * Brings a window to the front despite the Windows focus lock, or fails so that the caller can
 * withhold its input. Each attempt joins the input threads involved, raises the window, separates
 * the threads and waits before `is_in_foreground` decides whether it worked.
 */
#include "desktop/foreground.h"

#include <fmt/format.h>

#include <array>

namespace halyx::desktop {

using platform::WindowHandle;

bool is_in_foreground(platform::Windowing& windows, WindowHandle window) {
  const WindowHandle foreground = windows.foreground();
  if (!foreground) return false;
  if (foreground == window) return true;
  WindowHandle current = foreground;
  // The walk starts at the foreground window and goes up its owners, so a window counts as in
  // front while a dialog it owns is active. The bound also ends the walk on a long chain.
  for (int step = 0; step < 3; ++step) {
    current = windows.owner(current);
    if (!current) return false;
    if (current == window) return true;
  }
  return false;
}

Result<void> bring_window_to_foreground(platform::Windowing& windows, platform::Input& input, platform::Clock& clock,
                                        WindowHandle window) {
  if (!windows.is_visible(window)) return fail("Window is not visible");
  if (windows.is_iconic(window)) windows.restore(window);
  // A window already in front costs no wait, Alt tap or focus change.
  if (is_in_foreground(windows, window)) return {};
  constexpr std::array<int, 3> k_waits = {180, 260, 260};
  for (std::size_t attempt = 0; attempt < k_waits.size(); ++attempt) {
    if (attempt == 1) input.tap_alt();
    const std::uint32_t caller = windows.current_thread_id();
    const WindowHandle foreground = windows.foreground();
    const std::uint32_t foreground_thread = foreground ? windows.thread_id(foreground) : 0;
    // Remembers whether the attach succeeded, so that only an attachment made here is undone
    // below.
    const bool attached_foreground = foreground_thread != 0 && foreground_thread != caller &&
                                     windows.attach_thread_input(caller, foreground_thread, true);
    const std::uint32_t target_thread = windows.thread_id(window);
    // A target on the foreground window's thread needs no second attach.
    if (target_thread != 0 && target_thread != caller && target_thread != foreground_thread) {
      const bool attached_target = windows.attach_thread_input(caller, target_thread, true);
      windows.bring_to_top(window);
      (void)windows.set_foreground(window);
      if (attached_target) windows.attach_thread_input(caller, target_thread, false);
    } else {
      windows.bring_to_top(window);
      (void)windows.set_foreground(window);
    }
    if (attached_foreground) windows.attach_thread_input(caller, foreground_thread, false);
    // The result of `set_foreground` is ignored; the state after this wait decides.
    clock.sleep_ms(k_waits[attempt]);
    if (is_in_foreground(windows, window)) return {};
  }
  return fail(fmt::format(
      "could not bring window {} to the foreground (Windows focus lock) — input was not sent so it cannot land in "
      "another window; click the target window once and retry",
      window));
}

}  // namespace halyx::desktop
