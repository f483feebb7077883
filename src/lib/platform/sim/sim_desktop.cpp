/*
 * Joins the simulated world and the simulated input behind one object and reports both as JSON.
 * Actions are sent to one or the other by name, a scenario load goes to the world and then
 * releases held input, and state() gathers windows, clipboard, cursor, clock and live-object
 * counts. The input takes its log limit from the journal, at construction and again after each
 * successful load.
 */
#include "platform/sim/sim_desktop.h"

#include "platform/text_codec.h"

namespace halyx::platform::sim {
namespace {

// The reverse of parse_rect: {120, 80, 1080, 720} is reported as [120, 80, 960, 640].
Json rect_json(const Rect& r) {
  return Json::array({r.left, r.top, r.width(), r.height()});
}

}  // namespace

SimDesktop::SimDesktop(Clipboard& clipboard, SimJournal& journal, ClockMode mode)
    : m_journal(journal), m_world(clipboard, journal, mode) {
  m_input.set_log_limit(journal.limit());
  m_input.set_hooks(m_hooks);
}

// Stops at the first failure; actions before it keep their effect.
Result<void> SimDesktop::apply_actions(const Json& actions) {
  if (!actions.is_array()) return fail("scenario: actions must be a list");
  for (const auto& action : actions)
    if (auto ok = apply_action(action); !ok) return ok;
  return {};
}

Result<void> SimDesktop::apply_action(const Json& action, WindowHandle self) {
  // Names starting with user_ go to the input, without `self`; the rest, malformed ones included,
  // go to the world.
  if (action.is_object() && action.contains("do") && action.at("do").is_string() &&
      action.at("do").get<std::string>().starts_with("user_"))
    return m_input.user_action(action);
  return m_world.apply_action(action, self);
}

Result<void> SimDesktop::load_scenario(const Json& scenario) {
  // A failed load returns here, before the input is touched. The limit is read after the load so
  // that the input follows whatever the journal then holds.
  if (auto loaded = m_world.load_scenario(scenario); !loaded) return loaded;
  m_input.release_held();
  m_input.set_log_limit(m_journal.limit());
  return {};
}

Json SimDesktop::state() {
  // Work already due, such as a page load, runs first so that the snapshot matches the clock it
  // reports.
  m_world.run_due_timers();
  Json windows = Json::array();
  for (auto h : m_world.z_order()) {
    const SimWindow& w = *m_world.window(h);
    Json values = Json::object();
    for (std::size_t i = 1; i < w.elements.size(); ++i) {
      const SimElement& e = w.elements[i];
      if (!e.value) continue;
      // Elements with the same key share one entry and the last wins. A page document has no id,
      // so its text appears under the page title.
      const std::string key = !e.automation_id.empty() ? e.automation_id : !e.name.empty() ? e.name : std::to_string(i);
      values[key] = e.password ? Json(nullptr) : Json(*e.value);
    }
    Json focused = nullptr;
    // Both -1 and the root at 0 are reported as null.
    if (w.focused > 0) {
      const SimElement& e = w.elements[static_cast<std::size_t>(w.focused)];
      focused = !e.automation_id.empty() ? e.automation_id : e.name;
    }
    const auto process = m_world.processes().find(w.pid);
    Json row = {{"hwnd", h},
                {"title", utf16_to_utf8(w.title)},
                {"class", utf16_to_utf8(w.class_name)},
                {"pid", w.pid},
                {"process", process != m_world.processes().end() ? Json(process->second) : Json(nullptr)},
                {"rect", rect_json(w.rect)},
                {"visible", w.visible},
                {"enabled", m_world.window_enabled(h)},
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
          {"foreground", m_world.foreground()},
          {"clipboard", m_world.clipboard().text()},
          {"cursor", Json::array({m_input.cursor_position().x, m_input.cursor_position().y})},
          {"clockMs", m_world.now_ms()},
          {"liveUiaObjects", live_uia_objects()},
          {"comBalance", com_balance()},
          {"liveDrawingObjects", live_drawing_objects()},
          {"hooks", m_hooks.state()}};
}

}  // namespace halyx::platform::sim
