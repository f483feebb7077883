/*
 * Holds the state behind the simulated desktop: windows with their element trees, the stacking
 * order, the foreground window, timers, injected failures and an input budget. Windows are built
 * from JSON declarations and enter the map and the order together, and they leave both together on
 * closing. Time is either virtual, moved by advance(), or real. Timers run when time is advanced,
 * when they are asked for or when the foreground is queried, so they may change windows inside
 * such a call.
 */
#include "platform/sim/sim_world.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/sim/scenario_parse.h"
#include "platform/text_codec.h"

namespace halyx::platform::sim {
namespace {

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A point in time `delay` after `now`; a negative delay counts as none, and the sum stops at the
// end of time instead of wrapping.
std::int64_t later(std::int64_t now, std::int64_t delay) {
  if (delay <= 0) return now;
  // Comparing with the room left avoids computing a sum that could overflow; this holds for a now
  // that is not negative.
  return delay > std::numeric_limits<std::int64_t>::max() - now ? std::numeric_limits<std::int64_t>::max()
                                                                : now + delay;
}

// JSON escaping turns line breaks and quotes in a title into escapes, so a journal entry stays on
// one line.
std::string quote(const std::u16string& text) {
  return Json(utf16_to_utf8(text)).dump();
}

}  // namespace

SimWorld::SimWorld(Clipboard& clipboard, SimJournal& journal, ClockMode mode)
    : m_clipboard(clipboard), m_journal(journal), m_clock_mode(mode), m_real_start(steady_ms()) {}

// ---- failures ----

void SimWorld::inject_failure(std::string call, std::string message) {
  m_failures[std::move(call)] = std::move(message);
}

// Reading does not use the failure up: the call keeps failing, with the text last injected for it.
std::optional<std::string> SimWorld::failure(std::string_view call) const {
  const auto it = m_failures.find(call);
  if (it == m_failures.end()) return std::nullopt;
  return it->second;
}

// ---- timeline ----

std::int64_t SimWorld::now_ms() const {
  return m_clock_mode == ClockMode::Virtual ? m_virtual_now : steady_ms() - m_real_start;
}

// Picks the earliest due time and, for equal times, the timer scheduled first. The timer is taken
// out before it runs, so its callback may schedule others without disturbing the list.
std::optional<SimWorld::Timer> SimWorld::take_due_timer(std::int64_t limit) {
  auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
    return a.due != b.due ? a.due < b.due : a.order < b.order;
  });
  if (next == m_timers.end() || next->due > limit) return std::nullopt;
  Timer timer = std::move(*next);
  m_timers.erase(next);
  return timer;
}

// Virtual time stops at each due timer, so a callback sees its own due time as now. From 0,
// advance(100) with a timer at 30 that schedules another after 50 runs that one at 80 in the same
// call, then ends at 100. In real time nothing is waited for; timers already due are run.
void SimWorld::advance(std::int64_t ms) {
  if (m_clock_mode == ClockMode::Virtual) {
    const std::int64_t target = later(m_virtual_now, ms);
    while (auto timer = take_due_timer(target)) {
      // A timer can be overdue, and the maximum keeps the clock from stepping back to its due
      // time.
      m_virtual_now = std::max(m_virtual_now, timer->due);
      timer->run();
    }
    m_virtual_now = target;
  }
  run_due_timers();
}

// The clock is read again for each round, so a timer that a callback schedules without delay runs
// in this same call.
void SimWorld::run_due_timers() {
  while (auto timer = take_due_timer(now_ms())) timer->run();
}

void SimWorld::schedule(std::int64_t delay_ms, std::function<void()> run) {
  m_timers.push_back({later(now_ms(), delay_ms), m_timer_order++, std::move(run)});
}

// ---- windows ----

SimWindow* SimWorld::window(WindowHandle hwnd) {
  const auto it = m_windows.find(hwnd);
  return it == m_windows.end() ? nullptr : &it->second;
}

const SimWindow* SimWorld::window(WindowHandle hwnd) const {
  const auto it = m_windows.find(hwnd);
  return it == m_windows.end() ? nullptr : &it->second;
}

WindowHandle SimWorld::foreground() {
  run_due_timers();
  // The remembered window may have been closed, in which case there is no foreground window.
  return window(m_foreground) ? m_foreground : 0;
}

// The block by a modal window is worked out at each call and not stored, so the owner is enabled
// again as soon as the dialog closes or is hidden. Just the direct owner is blocked.
bool SimWorld::window_enabled(WindowHandle hwnd) const {
  const SimWindow* w = window(hwnd);
  if (!w || !w->enabled) return false;
  for (const auto& [h, other] : m_windows)
    if (other.owner == hwnd && other.modal && other.visible) return false;
  return true;
}

// The order runs from front to back, so the first hit is the window on top. A disabled window is
// still hit.
WindowHandle SimWorld::root_window_at(Point point) const {
  for (auto h : m_z_order) {
    const SimWindow& w = m_windows.at(h);
    if (w.visible && !w.minimized && w.rect.contains(point)) return h;
  }
  return 0;
}

// The window is built in a local value and enters the map after all checks, so a failed
// declaration leaves no window behind. The next handle and the process table may already have
// changed by then.
Result<WindowHandle> SimWorld::open_window(const Json& declaration, WindowHandle self) {
  if (!declaration.is_object()) return fail("scenario: a window must be an object");
  SimWindow w;
  // "self" means the window passed in by the caller and "owner" that window's owner; any other
  // string gives 0, and a number is taken as the handle.
  const auto resolve = [&](const Json& value) -> WindowHandle {
    if (value.is_string()) {
      if (value == "self") return self;
      if (value == "owner") {
        auto* s = window(self);
        return s ? s->owner : 0;
      }
      return 0;
    }
    return value.get<WindowHandle>();
  };
  w.hwnd = declaration.contains("hwnd") ? declaration.at("hwnd").get<WindowHandle>() : m_next_handle;
  if (w.hwnd == 0 || m_windows.contains(w.hwnd))
    return fail(fmt::format("scenario: window handle {} is taken", w.hwnd));
  // Keeps automatic handles above the explicit ones: with 100 next, an explicit 500 moves the next
  // to 516.
  m_next_handle = std::max(m_next_handle, w.hwnd) + 0x10;
  const std::string where = fmt::format("window {}", w.hwnd);
  // Raw units allow titles that UTF-8 cannot carry, such as an unpaired surrogate.
  if (declaration.contains("title_utf16")) {
    for (const auto& unit : declaration.at("title_utf16"))
      w.title.push_back(static_cast<char16_t>(unit.get<std::uint16_t>()));
  } else {
    w.title = utf8_to_utf16(declaration.value("title", std::string()));
  }
  w.class_name = utf8_to_utf16(declaration.value("class", std::string("SimWindow")));
  const std::string process = declaration.value("process", std::string("app.exe"));
  if (declaration.contains("pid")) {
    w.pid = declaration.at("pid").get<std::uint32_t>();
  } else {
    w.pid = 0;
    // Windows that name the same process share its id; a new id is made when the name is not known
    // yet.
    for (const auto& [pid, name] : m_processes)
      if (name == process) w.pid = pid;
    if (!w.pid) w.pid = (m_next_pid += 4);
  }
  // A process declared gone keeps its id on the window but gets no name entry here, so a name
  // lookup can come back empty.
  if (!declaration.value("process_gone", false)) m_processes[w.pid] = process;
  if (declaration.contains("thread")) {
    w.thread = declaration.at("thread").is_string() ? m_caller_thread : declaration.at("thread").get<std::uint32_t>();
  } else {
    w.thread = w.pid + 1;
  }
  auto rect = parse_rect(declaration.value("rect", Json::array({100, 100, 800, 600})), where);
  if (!rect) return fail("scenario: " + rect.error());
  w.rect = *rect;
  w.rect_fails = declaration.value("rect_fails", false);
  w.visible = declaration.value("visible", true);
  w.enabled = declaration.value("enabled", true);
  w.minimized = declaration.value("minimized", false);
  w.owner = declaration.contains("owner") ? resolve(declaration.at("owner")) : 0;
  w.parent = declaration.contains("parent") ? resolve(declaration.at("parent")) : 0;
  // While a scenario loads, owners may come later in the list; load_scenario checks them at the end.
  if (!m_loading && w.owner && !m_windows.contains(w.owner))
    return fail(fmt::format("scenario: {}: no owner window {}", where, w.owner));
  // Read after the owner is resolved, because an owned window is a popup unless the declaration
  // says otherwise.
  w.popup = declaration.value("popup", w.owner != 0);
  w.topmost = declaration.value("topmost", false);
  w.modal = declaration.value("modal", false);
  w.close_on_escape = declaration.value("close_on_escape", w.modal);
  if (declaration.contains("color")) {
    auto color = parse_color(declaration.at("color"), where);
    if (!color) return fail("scenario: " + color.error());
    w.color = *color;
  }
  SimElement root;
  root.control_type = control_type::k_window;
  root.localized_control_type = w.modal ? "dialog" : "window";
  root.modal = w.modal;
  // Element rectangles are relative to the window, so the root starts at 0, 0 and has the window's
  // size.
  root.rect = Rect{0, 0, static_cast<std::int32_t>(w.rect.width()), static_cast<std::int32_t>(w.rect.height())};
  root.automation_id = declaration.value("automation_id", std::string());
  // The root must go in first: index 0 stands for the window itself, and the declared elements are
  // appended with it as their parent.
  w.elements.push_back(root);
  if (declaration.contains("browser")) {
    const Json& browser = declaration.at("browser");
    w.is_browser = true;
    w.url = browser.value("url", std::string("about:newtab"));
    w.browser_product = browser.value("product", std::string("Sim Browser"));
    w.page_delay_ms = browser.value("page_delay_ms", std::int64_t{400});
    w.pages = browser.value("pages", Json::object());
    rebuild_browser_tree(w);
  } else {
    if (auto ok = append_elements(declaration.value("elements", Json::array()), 0, w.elements, where); !ok)
      return fail("scenario: " + ok.error());
  }
  // Set after the tree is complete, so that the root's range covers all of it.
  w.elements[0].subtree_end = static_cast<int>(w.elements.size());
  if (declaration.contains("focused")) w.focused = find_element(w, declaration.at("focused").get<std::string>());
  // These values are copied because w is moved into the map below.
  const WindowHandle hwnd = w.hwnd;
  const bool topmost = w.topmost;
  const std::u16string title = w.title;
  m_windows.emplace(hwnd, std::move(w));
  auto at = m_z_order.begin();
  // Normal windows go below the topmost ones: adding B to T1, T2, A gives T1, T2, B, A.
  if (!topmost)
    while (at != m_z_order.end() && m_windows.at(*at).topmost) ++at;
  m_z_order.insert(at, hwnd);
  if (declaration.value("activate", true) && window(hwnd)->visible) activate(hwnd);
  journal(fmt::format("window opened {} {}", hwnd, quote(title)));
  return hwnd;
}

void SimWorld::close_window(WindowHandle hwnd) {
  auto* w = window(hwnd);
  if (!w) return;
  const WindowHandle owner = w->owner;
  // Handles are collected first because closing erases entries from the map being walked. Owned
  // windows close before their owner, and the journal shows them in that order.
  std::vector<WindowHandle> owned;
  for (const auto& [h, other] : m_windows)
    if (other.owner == hwnd) owned.push_back(h);
  for (auto h : owned) close_window(h);
  journal(fmt::format("window closed {} {}", hwnd, quote(m_windows.at(hwnd).title)));
  m_windows.erase(hwnd);
  std::erase(m_z_order, hwnd);
  if (m_foreground == hwnd || !window(m_foreground)) {
    m_foreground = 0;
    // The owner takes over if it still exists; otherwise it is the frontmost window that is
    // visible and not minimized, whose place in the order stays as it is.
    if (owner && window(owner)) {
      activate(owner);
    } else {
      for (auto h : m_z_order)
        if (m_windows.at(h).visible && !m_windows.at(h).minimized) {
          m_foreground = h;
          break;
        }
    }
  }
}

void SimWorld::raise(WindowHandle hwnd) {
  auto* w = window(hwnd);
  if (!w) return;
  std::erase(m_z_order, hwnd);
  auto at = m_z_order.begin();
  if (!w->topmost)
    while (at != m_z_order.end() && m_windows.at(*at).topmost) ++at;
  m_z_order.insert(at, hwnd);
  // Owned windows stay above their owner.
  std::vector<WindowHandle> owned;
  for (auto h : m_z_order)
    if (m_windows.at(h).owner == hwnd) owned.push_back(h);
  // Raised from back to front, so they keep their order among themselves: for D1 above D2, D2 is
  // raised first and D1 ends up on top again.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) raise(*it);
}

// The handle is stored unchecked, so callers pass a window that exists.
void SimWorld::activate(WindowHandle hwnd) {
  m_foreground = hwnd;
  raise(hwnd);
}

// ---- input budget ----

std::size_t SimWorld::admit_input(std::size_t count) {
  // Without a budget all input is accepted. With a budget of 5, two requests for 3 get 3 and then
  // 2, and later ones get 0.
  if (!m_input_budget) return count;
  const auto accepted = static_cast<std::size_t>(std::min<std::uint64_t>(count, *m_input_budget));
  *m_input_budget -= accepted;
  return accepted;
}

}  // namespace halyx::platform::sim
