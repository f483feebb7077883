#include "platform/sim/sim_desktop.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/sim/scenario_parse.h"
#include "platform/text_codec.h"

namespace halyx::platform::sim {
namespace {

std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string quote(const std::u16string& text) {
  return Json(utf16_to_utf8(text)).dump();
}

Json rect_json(const Rect& r) {
  return Json::array({r.left, r.top, r.width(), r.height()});
}

}  // namespace

SimDesktop::SimDesktop(Clipboard& clipboard, JournalSink journal, ClockMode mode)
    : m_clipboard(clipboard), m_journal(std::move(journal)), m_clock_mode(mode), m_real_start(steady_ms()) {}

SimDesktop::~SimDesktop() = default;

// ---- failures, clock and timers ----

void SimDesktop::inject_failure(std::string call, std::string message) {
  m_failures[std::move(call)] = std::move(message);
}

std::optional<std::string> SimDesktop::failure(std::string_view call) const {
  const auto it = m_failures.find(call);
  if (it == m_failures.end()) return std::nullopt;
  return it->second;
}

std::int64_t SimDesktop::now_ms() const {
  return m_clock_mode == ClockMode::Virtual ? m_virtual_now : steady_ms() - m_real_start;
}

void SimDesktop::sleep_ms(std::int64_t ms) {
  m_sleeps.push_back(ms);
  if (m_clock_mode == ClockMode::Real && ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  advance(m_clock_mode == ClockMode::Virtual ? ms : 0);
}

void SimDesktop::advance(std::int64_t ms) {
  if (m_clock_mode == ClockMode::Virtual) {
    const std::int64_t target = m_virtual_now + std::max<std::int64_t>(ms, 0);
    for (;;) {
      auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
      });
      if (next == m_timers.end() || next->due > target) break;
      m_virtual_now = std::max(m_virtual_now, next->due);
      auto run = std::move(next->run);
      m_timers.erase(next);
      run();
    }
    m_virtual_now = target;
  }
  run_due_timers();
}

void SimDesktop::run_due_timers() {
  for (;;) {
    const std::int64_t now = now_ms();
    auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next == m_timers.end() || next->due > now) return;
    auto run = std::move(next->run);
    m_timers.erase(next);
    run();
  }
}

void SimDesktop::schedule(std::int64_t delay_ms, std::function<void()> run) {
  m_timers.push_back({now_ms() + std::max<std::int64_t>(delay_ms, 0), m_timer_order++, std::move(run)});
}

// ---- scenario ----

Result<void> SimDesktop::load_scenario(const Json& scenario) {
  if (!scenario.is_object()) return fail("scenario: the scenario must be a JSON object");
  // Load into a fresh desktop first so a bad file leaves this one untouched.
  SimDesktop next(
      m_clipboard, [](std::string) {}, m_clock_mode);
  next.m_loading = true;
  try {
    if (scenario.contains("screen")) {
      const Json& screen = scenario.at("screen");
      next.m_screen = Rect{0, 0, screen.at("width").get<std::int32_t>(), screen.at("height").get<std::int32_t>()};
      if (next.m_screen.width() <= 0 || next.m_screen.height() <= 0)
        return fail("scenario: screen: width and height must be positive");
    }
    if (scenario.contains("desktop_color")) {
      auto color = parse_color(scenario.at("desktop_color"), "desktop_color");
      if (!color) return fail("scenario: " + color.error());
      next.m_desktop_color = *color;
    }
    if (scenario.contains("caller_thread")) next.m_caller_thread = scenario.at("caller_thread").get<std::uint32_t>();
    if (scenario.contains("focus_lock")) {
      if (auto ok = next.apply_action({{"do", "focus_lock"}, {"mode", scenario.at("focus_lock")}}); !ok) return ok;
    }
    if (scenario.contains("input_budget") && !scenario.at("input_budget").is_null())
      next.m_input_budget = scenario.at("input_budget").get<std::uint64_t>();
    const Json windows = scenario.value("windows", Json::array());
    if (!windows.is_array()) return fail("scenario: windows must be a list");
    // Listed top of the z-order first; opening bottom-up keeps that order.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      Json declaration = *it;
      declaration["activate"] = false;
      auto opened = next.open_window(declaration, 0);
      if (!opened) return fail(opened.error());
    }
    for (const auto& [hwnd, w] : next.m_windows) {
      if (w.owner && !next.m_windows.contains(w.owner))
        return fail(fmt::format("scenario: window {}: no owner window {}", hwnd, w.owner));
      if (w.parent && !next.m_windows.contains(w.parent))
        return fail(fmt::format("scenario: window {}: no parent window {}", hwnd, w.parent));
    }
    if (scenario.contains("foreground")) {
      next.m_foreground = scenario.at("foreground").get<WindowHandle>();
      if (next.m_foreground && !next.window(next.m_foreground))
        return fail(fmt::format("scenario: foreground: no window {}", next.m_foreground));
    } else {
      for (auto h : next.m_z_order)
        if (next.is_visible(h) && !next.is_iconic(h)) {
          next.m_foreground = h;
          break;
        }
    }
    if (scenario.contains("clipboard")) m_clipboard.set_text(scenario.at("clipboard").get<std::string>());
  } catch (const Json::exception& error) {
    return fail(fmt::format("scenario: {}", error.what()));
  }
  m_screen = next.m_screen;
  m_desktop_color = next.m_desktop_color;
  m_caller_thread = next.m_caller_thread;
  m_focus_lock = next.m_focus_lock;
  m_input_budget = next.m_input_budget;
  m_windows = std::move(next.m_windows);
  m_z_order = std::move(next.m_z_order);
  m_processes = std::move(next.m_processes);
  m_foreground = next.m_foreground;
  m_next_handle = next.m_next_handle;
  m_next_pid = next.m_next_pid;
  m_timers.clear();
  m_attached.clear();
  m_keys_down.clear();
  m_buttons_down.clear();
  m_alt_seen = false;
  journal(fmt::format("scenario loaded: {} windows", m_windows.size()));
  return {};
}

std::u16string SimDesktop::window_title(const SimWindow& window) const {
  return window.title;
}

void rebuild_browser_tree(SimWindow& window) {
  SimElement root = window.elements.empty() ? SimElement{} : window.elements[0];
  window.elements.clear();
  root.parent = -1;
  window.elements.push_back(root);
  const auto width = static_cast<std::int32_t>(window.rect.width());
  const auto height = static_cast<std::int32_t>(window.rect.height());
  SimElement address;
  address.automation_id = "addressBar";
  address.name = "Address and search bar";
  address.class_name = "OmniboxViewViews";
  address.control_type = control_type::k_edit;
  address.rect = Rect{8, 8, std::max(8, width - 8), 36};
  address.value = window.url;
  address.color = 0xFFFFFF;
  address.parent = 0;
  address.subtree_end = 2;
  window.elements.push_back(address);
  const Json page = window.pages.contains(window.url) ? window.pages.at(window.url) : Json::object();
  const std::string page_title = page.value("title", window.url);
  SimElement document;
  document.name = page_title;
  document.control_type = control_type::k_document;
  document.class_name = "Chrome_RenderWidgetHostHWND";
  document.framework_id = "Chrome";
  document.rect = Rect{0, 44, width, std::max(44, height)};
  document.color = 0xFFFFFF;
  document.parent = 0;
  window.elements.push_back(document);
  (void)append_elements(page.value("elements", Json::array()), 2, window.elements, "page");
  window.elements[2].subtree_end = static_cast<int>(window.elements.size());
  window.elements[0].subtree_end = static_cast<int>(window.elements.size());
  window.title = utf8_to_utf16(page_title + " - " + window.browser_product);
  window.focused = -1;
  window.select_all = false;
  ++window.generation;
}

Result<WindowHandle> SimDesktop::open_window(const Json& declaration, WindowHandle self) {
  if (!declaration.is_object()) return fail("scenario: a window must be an object");
  SimWindow w;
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
  m_next_handle = std::max(m_next_handle, w.hwnd) + 0x10;
  const std::string where = fmt::format("window {}", w.hwnd);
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
    for (const auto& [pid, name] : m_processes)
      if (name == process) w.pid = pid;
    if (!w.pid) w.pid = (m_next_pid += 4);
  }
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
  root.rect = Rect{0, 0, static_cast<std::int32_t>(w.rect.width()), static_cast<std::int32_t>(w.rect.height())};
  root.automation_id = declaration.value("automation_id", std::string());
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
  w.elements[0].subtree_end = static_cast<int>(w.elements.size());
  if (declaration.contains("focused")) w.focused = find_element(w, declaration.at("focused").get<std::string>());
  const WindowHandle hwnd = w.hwnd;
  const bool topmost = w.topmost;
  const std::u16string title = w.title;
  m_windows.emplace(hwnd, std::move(w));
  auto at = m_z_order.begin();
  if (!topmost)
    while (at != m_z_order.end() && m_windows.at(*at).topmost) ++at;
  m_z_order.insert(at, hwnd);
  if (declaration.value("activate", true) && is_visible(hwnd)) activate(hwnd);
  journal(fmt::format("window opened {} {}", hwnd, quote(title)));
  return hwnd;
}

void SimDesktop::close_window(WindowHandle hwnd) {
  auto* w = window(hwnd);
  if (!w) return;
  const WindowHandle owner = w->owner;
  std::vector<WindowHandle> owned;
  for (const auto& [h, other] : m_windows)
    if (other.owner == hwnd) owned.push_back(h);
  for (auto h : owned) close_window(h);
  journal(fmt::format("window closed {} {}", hwnd, quote(m_windows.at(hwnd).title)));
  m_windows.erase(hwnd);
  std::erase(m_z_order, hwnd);
  if (m_foreground == hwnd || !window(m_foreground)) {
    m_foreground = 0;
    if (owner && window(owner)) {
      activate(owner);
    } else {
      for (auto h : m_z_order)
        if (is_visible(h) && !is_iconic(h)) {
          m_foreground = h;
          break;
        }
    }
  }
}

void SimDesktop::raise(WindowHandle hwnd) {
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
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) raise(*it);
}

void SimDesktop::activate(WindowHandle hwnd) {
  m_foreground = hwnd;
  raise(hwnd);
}

SimWindow* SimDesktop::window(WindowHandle hwnd) {
  const auto it = m_windows.find(hwnd);
  return it == m_windows.end() ? nullptr : &it->second;
}

int SimDesktop::find_element(const SimWindow& window, std::string_view key) const {
  for (std::size_t i = 0; i < window.elements.size(); ++i)
    if (window.elements[i].automation_id == key) return static_cast<int>(i);
  for (std::size_t i = 0; i < window.elements.size(); ++i)
    if (window.elements[i].name == key) return static_cast<int>(i);
  return -1;
}

Rect SimDesktop::element_screen_rect(const SimWindow& window, int index) const {
  if (index == 0) return window.rect;
  const Rect& r = *window.elements[static_cast<std::size_t>(index)].rect;
  return Rect{window.rect.left + r.left, window.rect.top + r.top, window.rect.left + r.right,
              window.rect.top + r.bottom};
}

// ---- actions ----

Result<void> SimDesktop::apply_actions(const Json& actions) {
  if (!actions.is_array()) return fail("scenario: actions must be a list");
  for (const auto& action : actions)
    if (auto ok = apply_action(action); !ok) return ok;
  return {};
}

Result<void> SimDesktop::apply_action(const Json& action, WindowHandle self) {
  try {
    if (!action.is_object() || !action.contains("do")) return fail("scenario: an action is an object with \"do\"");
    const std::string kind = action.at("do").get<std::string>();
    const auto target = [&]() -> Result<WindowHandle> {
      const Json& value = action.value("hwnd", Json("self"));
      WindowHandle h = 0;
      if (value == "self")
        h = self;
      else if (value == "owner")
        h = window(self) ? window(self)->owner : 0;
      else
        h = value.get<WindowHandle>();
      if (!window(h)) return fail(fmt::format("scenario: {}: no window {}", kind, h));
      return h;
    };
    if (kind == "open_window") {
      auto opened = open_window(action.at("window"), self);
      if (!opened) return fail(opened.error());
      return {};
    }
    if (kind == "close_window") {
      auto h = target();
      if (!h) return fail(h.error());
      close_window(*h);
      return {};
    }
    if (kind == "set_window") {
      auto h = target();
      if (!h) return fail(h.error());
      SimWindow& w = *window(*h);
      if (action.contains("title")) w.title = utf8_to_utf16(action.at("title").get<std::string>());
      if (action.contains("visible")) w.visible = action.at("visible").get<bool>();
      if (action.contains("enabled")) w.enabled = action.at("enabled").get<bool>();
      if (action.contains("minimized")) w.minimized = action.at("minimized").get<bool>();
      if (action.contains("rect_fails")) w.rect_fails = action.at("rect_fails").get<bool>();
      if (action.contains("topmost")) w.topmost = action.at("topmost").get<bool>();
      if (action.contains("rect")) {
        auto rect = parse_rect(action.at("rect"), "set_window");
        if (!rect) return fail("scenario: " + rect.error());
        w.rect = *rect;
        w.elements[0].rect =
            Rect{0, 0, static_cast<std::int32_t>(rect->width()), static_cast<std::int32_t>(rect->height())};
      }
      journal(fmt::format("window changed {} {}", *h, action.dump()));
      return {};
    }
    if (kind == "set_element") {
      auto h = target();
      if (!h) return fail(h.error());
      SimWindow& w = *window(*h);
      const std::string key = action.at("element").get<std::string>();
      const int index = find_element(w, key);
      if (index < 0) return fail(fmt::format("scenario: set_element: no element \"{}\" in window {}", key, *h));
      Json props = action;
      props.erase("do");
      props.erase("hwnd");
      props.erase("element");
      if (auto ok = update_element(w.elements[static_cast<std::size_t>(index)], props, "set_element"); !ok)
        return fail("scenario: " + ok.error());
      journal(fmt::format("element changed {} \"{}\"", *h, key));
      return {};
    }
    if (kind == "set_foreground") {
      auto h = target();
      if (!h) return fail(h.error());
      activate(*h);
      journal(fmt::format("foreground {} (scenario)", *h));
      return {};
    }
    if (kind == "advance_clock") {
      advance(action.at("ms").get<std::int64_t>());
      return {};
    }
    if (kind == "focus_lock") {
      const std::string mode = action.at("mode").get<std::string>();
      if (mode == "none")
        m_focus_lock = FocusLock::None;
      else if (mode == "until_alt")
        m_focus_lock = FocusLock::UntilAlt;
      else if (mode == "always")
        m_focus_lock = FocusLock::Always;
      else
        return fail(fmt::format("scenario: focus_lock: unknown mode \"{}\"", mode));
      return {};
    }
    if (kind == "input_budget") {
      const Json& events = action.at("events");
      m_input_budget = events.is_null() ? std::nullopt : std::optional<std::uint64_t>(events.get<std::uint64_t>());
      return {};
    }
    if (kind == "fail") {
      inject_failure(action.at("call").get<std::string>(),
                     action.value("message", std::string("Unspecified error (0x80004005)")));
      return {};
    }
    if (kind == "clear_failures") {
      clear_failures();
      return {};
    }
    if (kind == "end_process") {
      m_processes.erase(action.at("pid").get<std::uint32_t>());
      return {};
    }
    if (kind == "set_clipboard") {
      m_clipboard.set_text(action.at("text").get<std::string>());
      return {};
    }
    return fail(fmt::format("scenario: unknown action \"{}\"", kind));
  } catch (const Json::exception& error) {
    return fail(fmt::format("scenario: {}", error.what()));
  }
}

Json SimDesktop::state() {
  run_due_timers();
  Json windows = Json::array();
  for (auto h : m_z_order) {
    const SimWindow& w = m_windows.at(h);
    Json values = Json::object();
    for (std::size_t i = 1; i < w.elements.size(); ++i) {
      const SimElement& e = w.elements[i];
      if (!e.value) continue;
      const std::string key = !e.automation_id.empty() ? e.automation_id : !e.name.empty() ? e.name : std::to_string(i);
      values[key] = e.password ? Json(nullptr) : Json(*e.value);
    }
    Json focused = nullptr;
    if (w.focused > 0) {
      const SimElement& e = w.elements[static_cast<std::size_t>(w.focused)];
      focused = !e.automation_id.empty() ? e.automation_id : e.name;
    }
    Json row = {{"hwnd", h},
                {"title", utf16_to_utf8(w.title)},
                {"class", utf16_to_utf8(w.class_name)},
                {"pid", w.pid},
                {"process", m_processes.contains(w.pid) ? Json(m_processes.at(w.pid)) : Json(nullptr)},
                {"rect", rect_json(w.rect)},
                {"visible", w.visible},
                {"enabled", is_enabled(h)},
                {"minimized", w.minimized},
                {"owner", w.owner},
                {"topmost", w.topmost},
                {"elementCount", w.elements.size()},
                {"values", values},
                {"focusedElement", focused}};
    if (w.is_browser) row["url"] = w.url;
    windows.push_back(row);
  }
  return {{"windows", windows},
          {"foreground", m_foreground},
          {"clipboard", m_clipboard.text()},
          {"cursor", Json::array({m_cursor.x, m_cursor.y})},
          {"clockMs", now_ms()},
          {"liveUiaObjects", m_live_uia_objects},
          {"comBalance", m_com_balance},
          {"liveDrawingObjects", m_live_drawing_objects}};
}

// ---- windowing ----

Result<std::vector<WindowHandle>> SimDesktop::enumerate_top_level() {
  run_due_timers();
  if (auto f = failure("EnumWindows")) return fail(*f);
  return m_z_order;
}

std::u16string SimDesktop::text(WindowHandle hwnd, std::size_t max_units) {
  auto* w = window(hwnd);
  if (!w) return {};
  return w->title.substr(0, max_units);
}

std::u16string SimDesktop::class_name(WindowHandle hwnd, std::size_t max_units) {
  auto* w = window(hwnd);
  if (!w) return {};
  return w->class_name.substr(0, max_units);
}

Result<Rect> SimDesktop::rect(WindowHandle hwnd) {
  auto* w = window(hwnd);
  if (!w) return fail("Invalid window handle. (0x80070578)");
  if (w->rect_fails) return fail("Access is denied. (0x80070005)");
  if (auto f = failure("GetWindowRect")) return fail(*f);
  return w->rect;
}

std::uint32_t SimDesktop::thread_id(WindowHandle hwnd) {
  auto* w = window(hwnd);
  return w ? w->thread : 0;
}

std::uint32_t SimDesktop::process_id(WindowHandle hwnd) {
  auto* w = window(hwnd);
  return w ? w->pid : 0;
}

bool SimDesktop::is_visible(WindowHandle hwnd) {
  auto* w = window(hwnd);
  return w && w->visible;
}

bool SimDesktop::is_enabled(WindowHandle hwnd) {
  auto* w = window(hwnd);
  if (!w || !w->enabled) return false;
  // A modal dialog disables its owner while it is open.
  for (const auto& [h, other] : m_windows)
    if (other.owner == hwnd && other.modal && other.visible) return false;
  return true;
}

bool SimDesktop::is_iconic(WindowHandle hwnd) {
  auto* w = window(hwnd);
  return w && w->minimized;
}

WindowHandle SimDesktop::parent(WindowHandle hwnd) {
  auto* w = window(hwnd);
  if (!w) return 0;
  if (w->parent) return w->parent;
  return w->popup ? w->owner : 0;
}

bool SimDesktop::is_popup(WindowHandle hwnd) {
  auto* w = window(hwnd);
  return w && w->popup;
}

WindowHandle SimDesktop::owner(WindowHandle hwnd) {
  auto* w = window(hwnd);
  return w ? w->owner : 0;
}

WindowHandle SimDesktop::foreground() {
  run_due_timers();
  return window(m_foreground) ? m_foreground : 0;
}

bool SimDesktop::set_foreground(WindowHandle hwnd) {
  ++m_set_foreground_calls;
  const bool allowed =
      window(hwnd) && (m_focus_lock == FocusLock::None || (m_focus_lock == FocusLock::UntilAlt && m_alt_seen));
  if (!allowed) {
    journal(fmt::format("foreground refused {}", hwnd));
    return false;
  }
  activate(hwnd);
  m_alt_seen = false;
  journal(fmt::format("foreground {}", hwnd));
  return true;
}

void SimDesktop::bring_to_top(WindowHandle hwnd) {
  if (!window(hwnd)) return;
  raise(hwnd);
  journal(fmt::format("bring to top {}", hwnd));
}

void SimDesktop::restore(WindowHandle hwnd) {
  auto* w = window(hwnd);
  if (!w) return;
  w->minimized = false;
  journal(fmt::format("restore {}", hwnd));
}

bool SimDesktop::attach_thread_input(std::uint32_t from_thread, std::uint32_t to_thread, bool attach) {
  if (from_thread == 0 || to_thread == 0 || from_thread == to_thread) return false;
  if (attach)
    m_attached.insert({from_thread, to_thread});
  else
    m_attached.erase({from_thread, to_thread});
  journal(fmt::format("{} thread input {} {}", attach ? "attach" : "detach", from_thread, to_thread));
  return true;
}

WindowHandle SimDesktop::root_window_at(Point point) {
  for (auto h : m_z_order) {
    const SimWindow& w = m_windows.at(h);
    if (w.visible && !w.minimized && w.rect.contains(point)) return h;
  }
  return 0;
}

std::map<std::uint32_t, std::string> SimDesktop::process_names(const std::vector<std::uint32_t>& pids) {
  std::map<std::uint32_t, std::string> names;
  for (auto pid : pids)
    if (auto it = m_processes.find(pid); it != m_processes.end()) names[pid] = it->second;
  return names;
}

}  // namespace halyx::platform::sim
