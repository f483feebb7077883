/*
 * Answers window queries by looking the handle up in the shared world at each call, so nothing is
 * cached here. An unknown handle gives an empty text, zero or false, except for the rectangle,
 * which reports an error. Calls that change the foreground, the order or the minimized state act
 * on the world and write a journal entry that tests can compare.
 */
#include "platform/sim/sim_windowing.h"

#include <fmt/format.h>

namespace halyx::platform::sim {

Result<std::vector<WindowHandle>> SimWindowing::enumerate_top_level() {
  // Due timers may open or close windows, so they run before the order is read.
  m_world.run_due_timers();
  if (auto f = m_world.failure("EnumWindows")) return fail(*f);
  return m_world.z_order();
}

std::u16string SimWindowing::text(WindowHandle hwnd, std::size_t max_units) {
  const SimWindow* w = m_world.window(hwnd);
  if (!w) return {};
  // The limit counts UTF-16 units, not characters.
  return w->title.substr(0, max_units);
}

std::u16string SimWindowing::class_name(WindowHandle hwnd, std::size_t max_units) {
  const SimWindow* w = m_world.window(hwnd);
  if (!w) return {};
  return w->class_name.substr(0, max_units);
}

// An unknown handle is reported first, then the window's own rect_fails flag, and last the
// injected failure, which applies to whichever window is asked for.
Result<Rect> SimWindowing::rect(WindowHandle hwnd) {
  const SimWindow* w = m_world.window(hwnd);
  if (!w) return fail("Invalid window handle. (0x80070578)");
  if (w->rect_fails) return fail("Access is denied. (0x80070005)");
  if (auto f = m_world.failure("GetWindowRect")) return fail(*f);
  return w->rect;
}

// The 0 for an unknown window is a value attach_thread_input refuses, so it can be passed on
// without a check.
std::uint32_t SimWindowing::thread_id(WindowHandle hwnd) {
  const SimWindow* w = m_world.window(hwnd);
  return w ? w->thread : 0;
}

std::uint32_t SimWindowing::process_id(WindowHandle hwnd) {
  const SimWindow* w = m_world.window(hwnd);
  return w ? w->pid : 0;
}

bool SimWindowing::is_visible(WindowHandle hwnd) {
  const SimWindow* w = m_world.window(hwnd);
  return w && w->visible;
}

bool SimWindowing::is_iconic(WindowHandle hwnd) {
  const SimWindow* w = m_world.window(hwnd);
  return w && w->minimized;
}

// A real parent wins; without one, a popup reports its owner, as GetParent does. An owned window
// that is not a popup gives 0 here although owner() names its owner.
WindowHandle SimWindowing::parent(WindowHandle hwnd) {
  const SimWindow* w = m_world.window(hwnd);
  if (!w) return 0;
  if (w->parent) return w->parent;
  return w->popup ? w->owner : 0;
}

bool SimWindowing::is_popup(WindowHandle hwnd) {
  const SimWindow* w = m_world.window(hwnd);
  return w && w->popup;
}

WindowHandle SimWindowing::owner(WindowHandle hwnd) {
  const SimWindow* w = m_world.window(hwnd);
  return w ? w->owner : 0;
}

bool SimWindowing::set_foreground(WindowHandle hwnd) {
  ++m_set_foreground_calls;
  if (!m_world.window(hwnd) || !m_world.foreground_change_allowed()) {
    m_world.journal(fmt::format("foreground refused {}", hwnd));
    return false;
  }
  m_world.activate(hwnd);
  // The remembered Alt tap is dropped after a granted change; a refused call leaves it in place.
  m_world.forget_alt_tap();
  m_world.journal(fmt::format("foreground {}", hwnd));
  return true;
}

// Changes the stacking order but not the foreground window.
void SimWindowing::bring_to_top(WindowHandle hwnd) {
  if (!m_world.window(hwnd)) return;
  m_world.raise(hwnd);
  m_world.journal(fmt::format("bring to top {}", hwnd));
}

void SimWindowing::restore(WindowHandle hwnd) {
  SimWindow* w = m_world.window(hwnd);
  if (!w) return;
  // Clears the minimized state alone; the window is neither raised nor activated.
  w->minimized = false;
  m_world.journal(fmt::format("restore {}", hwnd));
}

// Attachments are journaled but not tracked, so a detach succeeds without an earlier attach.
// Refused pairs leave no journal entry.
bool SimWindowing::attach_thread_input(std::uint32_t from_thread, std::uint32_t to_thread, bool attach) {
  if (from_thread == 0 || to_thread == 0 || from_thread == to_thread) return false;
  m_world.journal(fmt::format("{} thread input {} {}", attach ? "attach" : "detach", from_thread, to_thread));
  return true;
}

std::map<std::uint32_t, std::string> SimWindowing::process_names(const std::vector<std::uint32_t>& pids) {
  std::map<std::uint32_t, std::string> names;
  // A process without a recorded name is left out of the result, so callers must expect fewer
  // entries than ids.
  for (auto pid : pids)
    if (auto it = m_world.processes().find(pid); it != m_world.processes().end()) names[pid] = it->second;
  return names;
}

}  // namespace halyx::platform::sim
