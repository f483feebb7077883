// Scenario loading and scenario actions over the world (README.md beside this file).

#include <fmt/format.h>

#include "platform/sim/scenario_parse.h"
#include "platform/sim/sim_world.h"
#include "platform/text_codec.h"

namespace halyx::platform::sim {
namespace {

// The largest journal limit a scenario may set; anything near it means no limit in practice.
constexpr std::int64_t k_max_journal_limit = std::int64_t{1} << 40;

}  // namespace

// Builds and validates the whole scenario in a scratch world, then copies or moves the result into
// this one. Failures return before that commit, and JSON type or missing-key exceptions become
// failures too. The clock, its mode and the injected failures are not part of the commit, so they
// carry over from before the load.
Result<void> SimWorld::load_scenario(const Json& scenario) {
  if (!scenario.is_object()) return fail("scenario: the scenario must be a JSON object");
  // Load into a fresh world first so a bad file leaves this one untouched.
  SimJournal unrecorded(0);
  // The scratch world shares the real clipboard but writes to a local journal, so entries made
  // while opening windows never reach the real one.
  SimWorld next(m_clipboard, unrecorded, m_clock_mode);
  next.m_loading = true;
  // Two levels keep three cases apart: key absent leaves the current limit, null sets an empty
  // limit, and 500 sets 500 entries.
  std::optional<std::optional<std::size_t>> journal_limit;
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
    // Absent and null both leave the scratch world's default, which is no limit.
    if (scenario.contains("input_budget") && !scenario.at("input_budget").is_null())
      next.m_input_budget = scenario.at("input_budget").get<std::uint64_t>();
    if (scenario.contains("journal_limit")) {
      const Json& limit = scenario.at("journal_limit");
      if (limit.is_null()) {
        journal_limit = std::optional<std::size_t>();
      } else {
        // Read as signed so that -1 stays -1 and fails the range check instead of turning into a
        // huge count.
        const auto entries = limit.get<std::int64_t>();
        if (entries < 1 || entries > k_max_journal_limit)
          return fail("scenario: journal_limit must be a positive number of entries or null");
        journal_limit = static_cast<std::size_t>(entries);
      }
    }
    const Json windows = scenario.value("windows", Json::array());
    if (!windows.is_array()) return fail("scenario: windows must be a list");
    // Listed top of the z-order first; opening bottom-up keeps that order.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      Json declaration = *it;
      // Overrides whatever the declaration says: the foreground is settled once, after all windows
      // exist.
      declaration["activate"] = false;
      auto opened = next.open_window(declaration, 0);
      if (!opened) return fail(opened.error());
    }
    // Owners and parents can only be checked now, because a window may refer to one listed above
    // it, which opens later. Handle 0 means none.
    for (const auto& [hwnd, w] : next.m_windows) {
      if (w.owner && !next.m_windows.contains(w.owner))
        return fail(fmt::format("scenario: window {}: no owner window {}", hwnd, w.owner));
      if (w.parent && !next.m_windows.contains(w.parent))
        return fail(fmt::format("scenario: window {}: no parent window {}", hwnd, w.parent));
    }
    if (scenario.contains("foreground")) {
      // An explicit 0 is accepted and means that no window has the foreground; any other handle
      // must exist.
      next.m_foreground = scenario.at("foreground").get<WindowHandle>();
      if (next.m_foreground && !next.window(next.m_foreground))
        return fail(fmt::format("scenario: foreground: no window {}", next.m_foreground));
    } else {
      // Without an explicit choice, the topmost window that is visible and not minimized gets the
      // foreground. If there is none, it stays 0.
      for (auto h : next.m_z_order)
        if (next.m_windows.at(h).visible && !next.m_windows.at(h).minimized) {
          next.m_foreground = h;
          break;
        }
    }
    // Comes last in the block because the clipboard is shared, not scratch: a change here could
    // not be undone by a later failed check.
    if (scenario.contains("clipboard")) m_clipboard.set_text(scenario.at("clipboard").get<std::string>());
  } catch (const Json::exception& error) {
    return fail(fmt::format("scenario: {}", error.what()));
  }
  // Commit starts here, and no scenario value is parsed or checked from this point on. A new
  // member that a scenario can set must be added to this list, or it is lost with the scratch
  // world.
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
  // Pending work was scheduled against the previous desktop, so it must not run on the new one.
  m_timers.clear();
  // An Alt tap from before the load does not count; an until_alt lock needs a new one.
  m_alt_seen = false;
  if (journal_limit) m_journal.set_limit(*journal_limit);
  journal(fmt::format("scenario loaded: {} windows", m_windows.size()));
  return {};
}

// Actions applied before a failing one stay applied. They run with self 0, so an action that omits
// "hwnd" looks up window 0.
Result<void> SimWorld::apply_actions(const Json& actions) {
  if (!actions.is_array()) return fail("scenario: actions must be a list");
  for (const auto& action : actions)
    if (auto ok = apply_action(action); !ok) return ok;
  return {};
}

// Each branch handles one kind and returns, so reaching the end means the kind is unknown.
// Branches read required keys with at() and leave missing keys or wrong types to the catch below.
// `self` is the window that "self" and "owner" refer to.
Result<void> SimWorld::apply_action(const Json& action, WindowHandle self) {
  try {
    if (!action.is_object() || !action.contains("do")) return fail("scenario: an action is an object with \"do\"");
    const std::string kind = action.at("do").get<std::string>();
    // Resolves the window an action works on: "self" (also the default), "owner" of self, or a
    // number. When self is gone or has no owner, "owner" gives 0. The handle is looked up before
    // it is returned, so callers may dereference window(*h).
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
      // Only the keys present are changed, each as it is read, so a bad rect at the end is
      // reported with the earlier changes already in place.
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
        // The first element covers the whole window in window-relative coordinates, so it must
        // follow the size: a window 400 by 300 at (100, 50) gives it 0, 0, 400, 300.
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
      // Strips the keys that select the action and its target, so update_element sees nothing but
      // properties.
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
      // Work that falls due runs inside this call, before the next action in the list.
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
      // Null lifts the limit, while 0 makes the budget admit no further events.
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
      // Erasing an unknown pid does nothing, and windows are not touched here.
      m_processes.erase(action.at("pid").get<std::uint32_t>());
      return {};
    }
    if (kind == "set_clipboard") {
      m_clipboard.set_text(action.at("text").get<std::string>());
      return {};
    }
    return fail(fmt::format("scenario: unknown action \"{}\"", kind));
  } catch (const Json::exception& error) {
    // Changes a branch made before the exception are kept.
    return fail(fmt::format("scenario: {}", error.what()));
  }
}

}  // namespace halyx::platform::sim
