#pragma once
// Top-level windows as Windows reports them (EnumWindows, GetWindowTextW, GetClassNameW,
// GetWindowRect, GetParent, GetWindow(GW_OWNER), the foreground calls). Main thread only.
//
// Errors carry the Windows error text (system message and code).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/geometry.h"

namespace halyx::platform {

class Windowing {
 public:
  virtual ~Windowing() = default;

  // Top-level windows, top of the z-order first.
  virtual Result<std::vector<WindowHandle>> enumerate_top_level() = 0;

  // At most `max_units` UTF-16 units; empty when the window has no text or is gone. The text may
  // hold unpaired surrogates, as Windows allows.
  virtual std::u16string text(WindowHandle window, std::size_t max_units) = 0;
  virtual std::u16string class_name(WindowHandle window, std::size_t max_units) = 0;
  virtual Result<Rect> rect(WindowHandle window) = 0;

  // 0 when the window is gone.
  virtual std::uint32_t thread_id(WindowHandle window) = 0;
  virtual std::uint32_t process_id(WindowHandle window) = 0;

  virtual bool is_visible(WindowHandle window) = 0;
  virtual bool is_enabled(WindowHandle window) = 0;
  virtual bool is_iconic(WindowHandle window) = 0;

  // GetParent: the parent of a child window; for an owned pop-up window, its owner; else 0.
  virtual WindowHandle parent(WindowHandle window) = 0;
  // The WS_POPUP style (menus, drop-down lists, most dialogs).
  virtual bool is_popup(WindowHandle window) = 0;
  // GetWindow(GW_OWNER): 0 when the window has no owner.
  virtual WindowHandle owner(WindowHandle window) = 0;

  // 0 when no window has the foreground.
  virtual WindowHandle foreground() = 0;
  // SetForegroundWindow: false when the system refuses (focus lock).
  virtual bool set_foreground(WindowHandle window) = 0;
  virtual void bring_to_top(WindowHandle window) = 0;
  // ShowWindow(SW_RESTORE).
  virtual void restore(WindowHandle window) = 0;

  virtual std::uint32_t current_thread_id() = 0;
  // AttachThreadInput.
  virtual bool attach_thread_input(std::uint32_t from_thread, std::uint32_t to_thread, bool attach) = 0;

  // The top-level (root) window under a screen point, 0 when none (WindowFromPoint + GA_ROOT).
  virtual WindowHandle root_window_at(Point point) = 0;

  // A fresh process-list snapshot limited to `pids`: the executable names of the ones that still
  // exist.
  virtual std::map<std::uint32_t, std::string> process_names(const std::vector<std::uint32_t>& pids) = 0;
};

}  // namespace halyx::platform
