// Input effects of the simulated desktop: keys, characters, clicks and the wheel.

#include <fmt/format.h>

#include <array>

#include "platform/sim/scenario_parse.h"
#include "platform/sim/sim_desktop.h"
#include "platform/text_codec.h"

namespace halyx::platform::sim {
namespace {

struct LayoutKey {
  char16_t character;
  std::uint16_t virtual_key;
  bool shift;
};

// The US keyboard layout's printable keys besides letters and digits.
constexpr std::array<LayoutKey, 33> k_layout = {{
    {u' ', 0x20, false}, {u'-', 0xBD, false}, {u'_', 0xBD, true},  {u'=', 0xBB, false},  {u'+', 0xBB, true},
    {u',', 0xBC, false}, {u'<', 0xBC, true},  {u'.', 0xBE, false}, {u'>', 0xBE, true},   {u'/', 0xBF, false},
    {u'?', 0xBF, true},  {u';', 0xBA, false}, {u':', 0xBA, true},  {u'\'', 0xDE, false}, {u'"', 0xDE, true},
    {u'[', 0xDB, false}, {u'{', 0xDB, true},  {u']', 0xDD, false}, {u'}', 0xDD, true},   {u'\\', 0xDC, false},
    {u'|', 0xDC, true},  {u'`', 0xC0, false}, {u'~', 0xC0, true},  {u')', '0', true},    {u'!', '1', true},
    {u'@', '2', true},   {u'#', '3', true},   {u'$', '4', true},   {u'%', '5', true},    {u'^', '6', true},
    {u'&', '7', true},   {u'*', '8', true},   {u'(', '9', true},
}};

std::optional<char16_t> char_for_key(std::uint16_t vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>(shift ? vk : vk + 32);
  if (vk >= '0' && vk <= '9' && !shift) return static_cast<char16_t>(vk);
  for (const auto& key : k_layout)
    if (key.virtual_key == vk && key.shift == shift) return key.character;
  return std::nullopt;
}

bool is_focusable(const SimElement& e) {
  switch (e.control_type) {
    case control_type::k_edit:
    case control_type::k_button:
    case control_type::k_checkbox:
    case control_type::k_combobox:
    case control_type::k_hyperlink:
    case control_type::k_listitem:
    case control_type::k_radiobutton:
    case control_type::k_tabitem:
    case control_type::k_menuitem:
    case control_type::k_document: return e.enabled && !e.offscreen;
    default: return false;
  }
}

bool is_editable(const SimElement& e) {
  return e.value && e.enabled &&
         (e.control_type == control_type::k_edit || e.control_type == control_type::k_combobox ||
          e.control_type == control_type::k_document);
}

std::string label(const SimWindow& w, int index) {
  const SimElement& e = w.elements[static_cast<std::size_t>(index)];
  return !e.automation_id.empty() ? e.automation_id : !e.name.empty() ? e.name : fmt::format("#{}", index);
}

void drop_last_code_point(std::string& text) {
  if (text.empty()) return;
  std::size_t at = text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.erase(at);
}

}  // namespace

std::optional<KeyStroke> SimDesktop::key_for_char(char16_t c) {
  if (c >= u'a' && c <= u'z') return KeyStroke{static_cast<std::uint16_t>(c - 32), false};
  if (c >= u'A' && c <= u'Z') return KeyStroke{static_cast<std::uint16_t>(c), true};
  if (c >= u'0' && c <= u'9') return KeyStroke{static_cast<std::uint16_t>(c), false};
  for (const auto& key : k_layout)
    if (key.character == c) return KeyStroke{key.virtual_key, key.shift};
  return std::nullopt;
}

std::uint32_t SimDesktop::send(std::span<const InputEvent> events) {
  run_due_timers();
  std::size_t accepted = events.size();
  if (m_input_budget) {
    accepted = static_cast<std::size_t>(std::min<std::uint64_t>(accepted, *m_input_budget));
    *m_input_budget -= accepted;
  }
  if (accepted < events.size())
    journal(fmt::format("input blocked: {} of {} events accepted", accepted, events.size()));
  for (std::size_t i = 0; i < accepted; ++i) {
    m_input_log.push_back(events[i]);
    apply_event(events[i]);
  }
  return static_cast<std::uint32_t>(accepted);
}

Result<void> SimDesktop::set_cursor_position(Point point) {
  if (auto f = failure("SetCursorPos")) return fail(*f);
  m_cursor = point;
  journal(fmt::format("cursor ({}, {})", point.x, point.y));
  return {};
}

void SimDesktop::tap_alt() {
  ++m_alt_taps;
  m_alt_seen = true;
  journal("alt tap");
}

void SimDesktop::apply_event(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    journal(fmt::format("key {} 0x{:02X}", key->key_up ? "up" : "down", key->virtual_key));
    if (key->key_up) {
      m_keys_down.erase(key->virtual_key);
    } else {
      m_keys_down.insert(key->virtual_key);
      on_key_down(key->virtual_key);
    }
    return;
  }
  if (const auto* unicode = std::get_if<UnicodeEvent>(&event)) {
    if (unicode->key_up) return;
    const char16_t unit = unicode->unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      m_pending_high_surrogate = unit;
      return;
    }
    char32_t c = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      c = m_pending_high_surrogate ? 0x10000 + ((m_pending_high_surrogate - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD;
    }
    m_pending_high_surrogate = 0;
    on_character(c);
    return;
  }
  const auto& mouse = std::get<MouseEvent>(event);
  switch (mouse.action) {
    case MouseAction::Wheel: {
      const WindowHandle h = root_window_at(m_cursor);
      if (auto* w = window(h)) w->scroll += mouse.data;
      journal(fmt::format("wheel {} extra {} on {}", mouse.data, mouse.extra_info, h));
      return;
    }
    case MouseAction::LeftDown:
    case MouseAction::RightDown:
    case MouseAction::MiddleDown: m_buttons_down.insert(mouse.action); return;
    case MouseAction::LeftUp:
    case MouseAction::RightUp:
    case MouseAction::MiddleUp: {
      const MouseAction down = mouse.action == MouseAction::LeftUp    ? MouseAction::LeftDown
                               : mouse.action == MouseAction::RightUp ? MouseAction::RightDown
                                                                      : MouseAction::MiddleDown;
      if (m_buttons_down.erase(down)) on_mouse_click(down);
      return;
    }
  }
}

void SimDesktop::on_key_down(std::uint16_t vk) {
  SimWindow* w = window(foreground());
  const bool control = key_held(vk::k_control), alt = key_held(vk::k_menu), shift = key_held(vk::k_shift);
  if (vk == vk::k_control || vk == vk::k_menu || vk == vk::k_shift || vk == vk::k_lwin) return;
  SimElement* focused = w && w->focused > 0 ? &w->elements[static_cast<std::size_t>(w->focused)] : nullptr;
  if (control && !alt) {
    if (vk == 'A' && focused && is_editable(*focused)) {
      w->select_all = true;
      journal(fmt::format("select all {} {}", w->hwnd, label(*w, w->focused)));
    } else if (vk == 'C' && focused && focused->value && w->select_all) {
      if (focused->password) {
        journal("copy refused: password field");
      } else {
        m_clipboard.set_text(*focused->value);
        journal(fmt::format("copy {} {}", w->hwnd, label(*w, w->focused)));
      }
    } else if (vk == 'V' && focused && is_editable(*focused)) {
      type_into_focus(m_clipboard.text());
    } else if (vk == 'L' && w && w->is_browser) {
      w->focused = find_element(*w, "addressBar");
      w->select_all = true;
      journal(fmt::format("address bar focused {}", w->hwnd));
    } else {
      journal(fmt::format("shortcut Ctrl+0x{:02X} ignored", vk));
    }
    return;
  }
  if (!w) return;
  switch (vk) {
    case vk::k_return:
      if (focused && w->is_browser && focused->automation_id == "addressBar" && focused->value)
        start_navigation(*w, *focused->value);
      else if (focused && focused->multiline && is_editable(*focused))
        type_into_focus("\n");
      else if (focused && focused->control_type == control_type::k_button)
        click_element(*w, w->focused);
      return;
    case vk::k_tab: focus_next(*w, shift); return;
    case vk::k_escape:
      if (w->close_on_escape) close_window(w->hwnd);
      return;
    case vk::k_back:
    case vk::k_delete:
      if (focused && is_editable(*focused)) {
        std::string value = w->select_all ? std::string() : *focused->value;
        if (!w->select_all && vk == vk::k_back) drop_last_code_point(value);
        w->select_all = false;
        set_value(*w, w->focused, value);
      }
      return;
    default: break;
  }
  if (vk == vk::k_space && focused && focused->control_type == control_type::k_button) {
    click_element(*w, w->focused);
    return;
  }
  if (auto c = char_for_key(vk, shift)) on_character(*c);
}

void SimDesktop::on_character(char32_t c) {
  std::string text =
      utf16_to_utf8(c >= 0x10000 ? std::u16string{static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                                  static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))}
                                 : std::u16string(1, static_cast<char16_t>(c)));
  if (c == U'\r') return;
  type_into_focus(text);
}

void SimDesktop::type_into_focus(const std::string& text) {
  SimWindow* w = window(foreground());
  if (!w || w->focused <= 0 || !is_editable(w->elements[static_cast<std::size_t>(w->focused)])) {
    journal(fmt::format("typed with no edit focused ({} bytes)", text.size()));
    return;
  }
  SimElement& e = w->elements[static_cast<std::size_t>(w->focused)];
  std::string value = w->select_all ? text : *e.value + text;
  w->select_all = false;
  set_value(*w, w->focused, std::move(value));
}

void SimDesktop::set_value(SimWindow& w, int index, std::string value) {
  SimElement& e = w.elements[static_cast<std::size_t>(index)];
  e.value = std::move(value);
  if (e.password)
    journal(fmt::format("value {} {} changed (password, not shown)", w.hwnd, label(w, index)));
  else
    journal(fmt::format("value {} {} = {}", w.hwnd, label(w, index), Json(*e.value).dump()));
}

void SimDesktop::focus_next(SimWindow& w, bool backwards) {
  const int count = static_cast<int>(w.elements.size());
  if (count <= 1) return;
  int at = w.focused > 0 ? w.focused : 0;
  for (int step = 1; step < count; ++step) {
    at = backwards ? (at - 1 + count) % count : (at + 1) % count;
    if (at > 0 && is_focusable(w.elements[static_cast<std::size_t>(at)])) {
      w.focused = at;
      w.select_all = false;
      journal(fmt::format("focus {} {}", w.hwnd, label(w, at)));
      return;
    }
  }
}

void SimDesktop::start_navigation(SimWindow& w, std::string url) {
  journal(fmt::format("navigate {} {}", w.hwnd, Json(url).dump()));
  const WindowHandle hwnd = w.hwnd;
  schedule(w.page_delay_ms, [this, hwnd, url]() {
    SimWindow* target = window(hwnd);
    if (!target) return;
    target->url = url;
    rebuild_browser_tree(*target);
    journal(fmt::format("page loaded {} {}", hwnd, Json(utf16_to_utf8(target->title)).dump()));
  });
}

int SimDesktop::element_at(const SimWindow& w, Point point) const {
  int best = 0;
  for (std::size_t i = 1; i < w.elements.size(); ++i) {
    const SimElement& e = w.elements[i];
    if (!e.rect || e.offscreen) continue;
    if (element_screen_rect(w, static_cast<int>(i)).contains(point)) best = static_cast<int>(i);
  }
  return best;
}

void SimDesktop::click_element(SimWindow& w, int index) {
  const WindowHandle hwnd = w.hwnd;
  SimElement& e = w.elements[static_cast<std::size_t>(index)];
  if (!e.enabled) {
    journal(fmt::format("click {} {} ignored: element disabled", hwnd, label(w, index)));
    return;
  }
  if (is_focusable(e)) {
    w.focused = index;
    w.select_all = false;
  }
  journal(fmt::format("click {} {}", hwnd, label(w, index)));
  const Json reactions = e.on_click;  // the reaction may replace the tree
  for (const auto& action : reactions)
    if (auto ok = apply_action(action, hwnd); !ok) journal(fmt::format("reaction failed: {}", ok.error()));
}

void SimDesktop::on_mouse_click(MouseAction button) {
  const Point p = m_cursor;
  const WindowHandle h = root_window_at(p);
  const char* name = button == MouseAction::LeftDown ? "left" : button == MouseAction::RightDown ? "right" : "middle";
  if (!h) {
    journal(fmt::format("{} click ({}, {}) on the desktop", name, p.x, p.y));
    return;
  }
  if (!is_enabled(h)) {
    journal(fmt::format("{} click ({}, {}) on {} ignored: window disabled", name, p.x, p.y, h));
    return;
  }
  if (m_foreground != h) activate(h);
  SimWindow& w = *window(h);
  const int index = element_at(w, p);
  journal(fmt::format("{} click ({}, {}) on {}", name, p.x, p.y, h));
  if (index > 0 && button == MouseAction::LeftDown) click_element(w, index);
}

}  // namespace halyx::platform::sim
