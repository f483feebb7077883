/*
 * Turns input events into effects on the simulated windows. The application's events enter through
 * send and the user's through user_action; both show each event to the hooks first and then apply
 * it. Applying tracks held keys and buttons and leads on to shortcuts, typed text, focus moves or
 * clicks. Keys act on the focused element of the foreground window, the mouse on the window under
 * the cursor. Element 0 is the root of a window's tree, so a focus index of 0 or below counts as
 * no focus. Both entries run under the world's model lock, which is given up while a hook is
 * awaited.
 */
#include "platform/sim/sim_input.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

#include "platform/sim/scenario_parse.h"
#include "platform/sim/sim_hooks.h"
#include "platform/text_codec.h"

namespace halyx::platform::sim {
namespace {

// One row serves both directions: from key and Shift to character, and from character to the
// stroke that types it.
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

// How much of an edit's value a journal entry shows; typing into a long text must not copy it all
// into every entry.
constexpr std::size_t k_value_preview_bytes = 64;

}  // namespace

// Small letters lie 32 above the key code: 0x41 gives 'A' with Shift and 'a' without. A digit with
// Shift falls through to the table, so '2' gives '@'. Keys that print nothing give nullopt.
std::optional<char16_t> us_layout_char(std::uint16_t vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>(shift ? vk : vk + 32);
  if (vk >= '0' && vk <= '9' && !shift) return static_cast<char16_t>(vk);
  for (const auto& key : k_layout)
    if (key.virtual_key == vk && key.shift == shift) return key.character;
  return std::nullopt;
}

namespace {

// Tab can land on these kinds and a click gives them the focus, unless they are disabled or
// scrolled out of view.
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

// An element whose text can be selected (and copied): an edit, a combo box or a document with a value.
bool is_selectable(const SimElement& e) {
  return e.value && e.enabled &&
         (e.control_type == control_type::k_edit || e.control_type == control_type::k_combobox ||
          e.control_type == control_type::k_document);
}

// Implies that the value is present, so callers may dereference it after this check.
bool is_editable(const SimElement& e) {
  return is_selectable(e) && !e.read_only;
}

// Names an element in the journal by its id, else its name, else its index, such as "#3".
std::string label(const SimWindow& w, int index) {
  const SimElement& e = w.elements[static_cast<std::size_t>(index)];
  return !e.automation_id.empty() ? e.automation_id : !e.name.empty() ? e.name : fmt::format("#{}", index);
}

// The start of a UTF-8 code point at or before `at`.
std::size_t code_point_start(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  // UTF-8 continuation bytes look like 10xxxxxx. For "é" (C3 A9) and position 1 the loop steps
  // back to 0; a position at or past the end is returned unchanged.
  return at;
}

// Removes the last character with all its bytes, so "é" loses two at once; an empty text stays
// empty.
void drop_last_code_point(std::string& text) {
  if (!text.empty()) text.erase(code_point_start(text, text.size() - 1));
}

// The value's first bytes as a JSON string, "…" after it when cut, and its length:
// "Grace" (5 bytes).
std::string value_preview(std::string_view value) {
  // The cut may fall below the limit: if byte 64 is inside a two-byte character, 63 bytes are
  // shown. The length reported is that of the whole value.
  const bool cut = value.size() > k_value_preview_bytes;
  const std::string_view shown = cut ? value.substr(0, code_point_start(value, k_value_preview_bytes)) : value;
  // The replace handler turns invalid UTF-8 into U+FFFD; the default one would throw.
  return fmt::format("{}{} ({} bytes)", Json(std::string(shown)).dump(-1, ' ', false, Json::error_handler_t::replace),
                     cut ? "…" : "", value.size());
}

}  // namespace

// The reverse of us_layout_char. A character without a key, such as 'é' or a line feed, gives
// nullopt, and user_type then sends it as a Unicode event.
std::optional<KeyStroke> SimInput::key_for_char(char16_t c) {
  if (c >= u'a' && c <= u'z') return KeyStroke{static_cast<std::uint16_t>(c - 32), false};
  if (c >= u'A' && c <= u'Z') return KeyStroke{static_cast<std::uint16_t>(c), true};
  if (c >= u'0' && c <= u'9') return KeyStroke{static_cast<std::uint16_t>(c), false};
  for (const auto& key : k_layout)
    if (key.character == c) return KeyStroke{key.virtual_key, key.shift};
  return std::nullopt;
}

std::uint32_t SimInput::send(std::span<const InputEvent> events) {
  // Due timers run first, so a page whose time has come is loaded before the input reaches the
  // window.
  m_world.run_due_timers();
  // The budget admits a leading part of the batch. The rest is dropped, not kept for later, and
  // the return value tells the caller how many got through.
  const std::size_t accepted = m_world.admit_input(events.size());
  if (accepted < events.size())
    m_world.journal(fmt::format("input blocked: {} of {} events accepted", accepted, events.size()));
  std::unique_lock model(m_world.model_mutex());
  for (std::size_t i = 0; i < accepted; ++i) {
    keep_in_log(events[i]);
    // The hooks see the event before it takes effect, so a key going down is not yet among the
    // held keys, and one going up still is.
    report_to_hooks(events[i], true, model);
    apply_event(events[i]);
  }
  return static_cast<std::uint32_t>(accepted);
}

// With a limit of 3 the log grows to 6, is cut to the newest 3 and then takes the new event.
// Without a limit it keeps growing.
void SimInput::keep_in_log(const InputEvent& event) {
  // Dropping the oldest half at once keeps the cost per event constant.
  if (m_log_limit && m_log.size() >= 2 * std::max<std::size_t>(*m_log_limit, 1))
    m_log.erase(m_log.begin(), m_log.end() - static_cast<std::ptrdiff_t>(*m_log_limit));
  m_log.push_back(event);
}

// Moves the cursor without reporting to the hooks or the event log; a later click or wheel event
// uses the position. An injected failure leaves the cursor where it was.
Result<void> SimInput::set_cursor_position(Point point) {
  if (auto f = m_world.failure("SetCursorPos")) return fail(*f);
  m_cursor = point;
  m_world.journal(fmt::format("cursor ({}, {})", point.x, point.y));
  return {};
}

// Counted and passed on to the world only; it reaches neither the hooks nor the set of held keys.
void SimInput::tap_alt() {
  ++m_alt_taps;
  m_world.note_alt_tap();
  m_world.journal("alt tap");
}

// Forgets held keys and buttons without release events, so no click follows, and a later button
// release without a new press does nothing.
void SimInput::release_held() {
  m_keys_down.clear();
  m_buttons_down.clear();
}

void SimInput::apply_event(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    // A key typed into a password field leaves no trace of which key it was.
    if (password_focused())
      m_world.journal(fmt::format("key {} (password field)", key->key_up ? "up" : "down"));
    else
      m_world.journal(fmt::format("key {} 0x{:02X}", key->key_up ? "up" : "down", key->virtual_key));
    // Releasing a key has no effect beyond ending the hold.
    if (key->key_up) {
      m_keys_down.erase(key->virtual_key);
    } else {
      // Marked as held before it acts. A repeated press of a key already down acts again, like
      // auto-repeat.
      m_keys_down.insert(key->virtual_key);
      on_key_down(key->virtual_key);
    }
    return;
  }
  if (const auto* unicode = std::get_if<UnicodeEvent>(&event)) {
    // The press has already typed the character; acting on the release too would type it twice.
    if (unicode->key_up) return;
    const char16_t unit = unicode->unit;
    // The first half of a surrogate pair types nothing and waits for the second.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      m_pending_high_surrogate = unit;
      return;
    }
    char32_t c = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A second half without a first
      // becomes U+FFFD.
      c = m_pending_high_surrogate ? 0x10000 + ((m_pending_high_surrogate - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD;
    }
    // Cleared after any other unit, so a stale first half cannot join a later second half.
    m_pending_high_surrogate = 0;
    on_character(c);
    return;
  }
  const auto& mouse = std::get<MouseEvent>(event);
  switch (mouse.action) {
    case MouseAction::Wheel: {
      // The wheel turns the window under the cursor, which need not be the foreground one. Over
      // the bare desktop it is just journalled.
      const WindowHandle h = m_world.root_window_at(m_cursor);
      if (auto* w = m_world.window(h)) w->scroll += mouse.data;
      m_world.journal(fmt::format("wheel {} extra {} on {}", mouse.data, mouse.extra_info, h));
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
      // The click happens on release, at the cursor's position then, and only if the matching
      // press was recorded.
      if (m_buttons_down.erase(down)) on_mouse_click(down);
      return;
    }
  }
}

namespace {

bool is_caret_key(std::uint16_t vk) {
  return vk == vk::k_left || vk == vk::k_right || vk == vk::k_up || vk == vk::k_down || vk == vk::k_home ||
         vk == vk::k_end || vk == vk::k_prior || vk == vk::k_next;
}

}  // namespace

// The order of the branches matters: modifiers, then caret keys, then Ctrl shortcuts, then plain
// keys, with the character the layout gives as the last resort. There may be no foreground window,
// so w can be null up to the check after the shortcuts.
void SimInput::on_key_down(std::uint16_t vk) {
  SimWindow* w = m_world.window(m_world.foreground());
  const bool control = key_held(vk::k_control), alt = key_held(vk::k_menu), shift = key_held(vk::k_shift);
  // A modifier has been noted as held already and does nothing by itself.
  if (vk == vk::k_control || vk == vk::k_menu || vk == vk::k_shift || vk == vk::k_lwin) return;
  // Null without a focus. A non-null focused element also means that w is valid, which the
  // shortcuts below rely on.
  SimElement* focused = w && w->focused > 0 ? &w->elements[static_cast<std::size_t>(w->focused)] : nullptr;
  // A multi-line edit keeps Tab as text; Ctrl+Tab leaves it, as in a Windows dialog.
  const bool in_text_area = focused && focused->multiline && is_editable(*focused);
  // Moving the caret (with or without Ctrl) collapses a selection, as an edit control does; with
  // Shift it would extend it, which the simulation leaves as it is.
  if (is_caret_key(vk) && !alt) {
    if (w && !shift && w->select_all) {
      w->select_all = false;
      m_world.journal(fmt::format("selection collapsed {}", w->hwnd));
    }
    return;
  }
  // Ctrl together with Alt is not a shortcut here and is treated like a plain key.
  if (control && !alt) {
    // A selection is a single flag on the window: either the whole text is selected or nothing is.
    // Without it, Ctrl+C falls through to the ignored shortcut below.
    if (vk == 'A' && focused && is_selectable(*focused)) {
      w->select_all = true;
      m_world.journal(fmt::format("select all {} {}", w->hwnd, label(*w, w->focused)));
    } else if (vk == 'C' && focused && focused->value && w->select_all) {
      if (focused->password) {
        m_world.journal("copy refused: password field");
      } else {
        m_world.clipboard().set_text(*focused->value);
        m_world.journal(fmt::format("copy {} {}", w->hwnd, label(*w, w->focused)));
      }
    } else if (vk == 'V' && focused && is_editable(*focused)) {
      // The pasted text goes in as one piece, so it makes a single journal entry and its tabs and
      // line breaks do not act as keys.
      type_into_focus(m_world.clipboard().text());
    } else if (vk == 'L' && w && w->is_browser) {
      // Selecting the old address lets the typed one replace it instead of being added to it.
      w->focused = find_element(*w, "addressBar");
      w->select_all = true;
      m_world.journal(fmt::format("address bar focused {}", w->hwnd));
    } else if (vk == vk::k_tab && in_text_area) {
      focus_next(*w, shift);
    } else {
      m_world.journal(fmt::format("shortcut Ctrl+0x{:02X} ignored", vk));
    }
    return;
  }
  if (!w) return;
  switch (vk) {
    // The address bar comes first: Enter there starts a page load. In a multi-line edit it types a
    // line feed, on a button it clicks, and elsewhere it does nothing.
    case vk::k_return:
      if (focused && w->is_browser && focused->automation_id == "addressBar" && focused->value)
        start_navigation(*w, *focused->value);
      else if (in_text_area)
        type_into_focus("\n");
      else if (focused && focused->control_type == control_type::k_button)
        click_element(*w, w->focused);
      return;
    case vk::k_tab:
      if (in_text_area)
        type_into_focus("\t");
      else
        focus_next(*w, shift);
      return;
    case vk::k_escape:
      // Closing may destroy the window, so w and focused must not be used after this.
      if (w->close_on_escape) m_world.close_window(w->hwnd);
      return;
    case vk::k_back:
    case vk::k_delete:
      // With a selection both keys empty the value. Without one, Backspace removes the last
      // character and Delete nothing, since text is edited at its end.
      if (focused && is_editable(*focused)) {
        if (w->select_all)
          focused->value->clear();
        else if (vk == vk::k_back)
          drop_last_code_point(*focused->value);
        w->select_all = false;
        journal_value(*w, w->focused);
      }
      return;
    default: break;
  }
  // Space presses a focused button; anywhere else it goes on to the layout and is typed.
  if (vk == vk::k_space && focused && focused->control_type == control_type::k_button) {
    click_element(*w, w->focused);
    return;
  }
  if (auto c = us_layout_char(vk, shift)) on_character(*c);
}

// A carriage return adds nothing to the text.
void SimInput::on_character(char32_t c) {
  if (c == U'\r') return;
  // Splits code points above 0xFFFF back into a pair: for 0x1F600 the offset 0xF600 gives D83D and
  // DE00.
  const std::string text =
      utf16_to_utf8(c >= 0x10000 ? std::u16string{static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                                  static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))}
                                 : std::u16string(1, static_cast<char16_t>(c)));
  type_into_focus(text);
}

// Typed characters, pasted text, and the Tab and Enter of a multi-line edit all end here, so the
// check for an editable focus is made here as well. Text without a target is dropped and
// journalled by its length alone.
void SimInput::type_into_focus(std::string_view text) {
  SimWindow* w = m_world.window(m_world.foreground());
  if (!w || w->focused <= 0 || !is_editable(w->elements[static_cast<std::size_t>(w->focused)])) {
    m_world.journal(fmt::format("typed with no edit focused ({} bytes)", text.size()));
    return;
  }
  SimElement& e = w->elements[static_cast<std::size_t>(w->focused)];
  // In place: typing a long text one character at a time stays linear.
  if (w->select_all)
    e.value->assign(text);
  else
    e.value->append(text);
  // The first character replaces the selection; clearing the flag makes the next ones append.
  w->select_all = false;
  journal_value(*w, w->focused);
}

// A password change is journalled without the value or its length. The value must be present.
void SimInput::journal_value(const SimWindow& w, int index) {
  const SimElement& e = w.elements[static_cast<std::size_t>(index)];
  if (e.password)
    m_world.journal(fmt::format("value {} {} changed (password, not shown)", w.hwnd, label(w, index)));
  else
    m_world.journal(fmt::format("value {} {} = {}", w.hwnd, label(w, index), value_preview(*e.value)));
}

// Searches in tree order, wraps at the ends and skips the root. With elements 0 to 2 and the focus
// on 2, Tab tries 0, then takes 1. If nothing else can take the focus, focus and selection stay as
// they are.
void SimInput::focus_next(SimWindow& w, bool backwards) {
  const int count = static_cast<int>(w.elements.size());
  if (count <= 1) return;
  int at = w.focused > 0 ? w.focused : 0;
  for (int step = 1; step < count; ++step) {
    at = backwards ? (at - 1 + count) % count : (at + 1) % count;
    if (at > 0 && is_focusable(w.elements[static_cast<std::size_t>(at)])) {
      w.focused = at;
      w.select_all = false;
      m_world.journal(fmt::format("focus {} {}", w.hwnd, label(w, at)));
      return;
    }
  }
}

void SimInput::start_navigation(SimWindow& w, std::string url) {
  m_world.journal(fmt::format("navigate {} {}", w.hwnd, Json(url).dump()));
  const WindowHandle hwnd = w.hwnd;
  // The callback holds the handle, not the window, because the window may be closed before the
  // page arrives; it then does nothing.
  m_world.schedule(w.page_delay_ms, [this, hwnd, url]() {
    SimWindow* target = m_world.window(hwnd);
    if (!target) return;
    // Set before the rebuild, which makes the new tree and title from the window's browser data.
    target->url = url;
    rebuild_browser_tree(*target);
    m_world.journal(fmt::format("page loaded {} {}", hwnd, Json(utf16_to_utf8(target->title)).dump()));
  });
}

// Reactions may close the window or replace its elements, so the handle is copied first, and
// neither w nor e is used once they start.
void SimInput::click_element(SimWindow& w, int index) {
  const WindowHandle hwnd = w.hwnd;
  SimElement& e = w.elements[static_cast<std::size_t>(index)];
  if (!e.enabled) {
    m_world.journal(fmt::format("click {} {} ignored: element disabled", hwnd, label(w, index)));
    return;
  }
  // An element that cannot take the focus still runs its reactions; the focus then stays where it
  // was.
  if (is_focusable(e)) {
    w.focused = index;
    w.select_all = false;
  }
  m_world.journal(fmt::format("click {} {}", hwnd, label(w, index)));
  const Json reactions = e.on_click;  // the reaction may replace the tree
  for (const auto& action : reactions)
    if (auto ok = m_world.apply_action(action, hwnd); !ok)
      m_world.journal(fmt::format("reaction failed: {}", ok.error()));
}

void SimInput::on_mouse_click(MouseAction button) {
  const Point p = m_cursor;
  const WindowHandle h = m_world.root_window_at(p);
  const char* name = button == MouseAction::LeftDown ? "left" : button == MouseAction::RightDown ? "right" : "middle";
  if (!h) {
    m_world.journal(fmt::format("{} click ({}, {}) on the desktop", name, p.x, p.y));
    return;
  }
  // A disabled window, such as the owner of a modal dialog, is not brought to the front by a click
  // either.
  if (!m_world.window_enabled(h)) {
    m_world.journal(fmt::format("{} click ({}, {}) on {} ignored: window disabled", name, p.x, p.y, h));
    return;
  }
  if (m_world.foreground() != h) m_world.activate(h);
  // Looked up after activation, and not null, since a window was found under the cursor.
  SimWindow& w = *m_world.window(h);
  const int index = element_at(w, p);
  m_world.journal(fmt::format("{} click ({}, {}) on {}", name, p.x, p.y, h));
  // Right and middle clicks stop at activating the window; element reactions belong to the left
  // button. Index 0 is the root, which takes no click.
  if (index > 0 && button == MouseAction::LeftDown) click_element(w, index);
}

bool SimInput::password_focused() {
  const SimWindow* w = m_world.window(m_world.foreground());
  return w && w->focused > 0 && w->elements[static_cast<std::size_t>(w->focused)].password;
}

// Builds the record a hook would get. The injected flag is true for events from send and false for
// the user's own.
void SimInput::report_to_hooks(const InputEvent& event, bool injected, std::unique_lock<std::mutex>& model) {
  if (!m_hooks) return;
  constexpr std::uint16_t k_packet = 0xE7;  // VK_PACKET: a character without a key
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    // A key counts as a system key while Alt is held. Alt's own release counts too, as the hold
    // ends only when the event is applied.
    const bool system = key->virtual_key == vk::k_menu || key_held(vk::k_menu);
    const KeyMessage message = key->key_up ? (system ? KeyMessage::SysKeyUp : KeyMessage::KeyUp)
                                           : (system ? KeyMessage::SysKeyDown : KeyMessage::KeyDown);
    m_hooks->deliver(LowLevelKeyRecord{message, key->virtual_key, key->virtual_key, injected}, model);
  } else if (const auto* unicode = std::get_if<UnicodeEvent>(&event)) {
    // The record names the packet key and does not carry the character itself.
    m_hooks->deliver(
        LowLevelKeyRecord{unicode->key_up ? KeyMessage::KeyUp : KeyMessage::KeyDown, k_packet, 0, injected}, model);
  } else {
    const auto& mouse = std::get<MouseEvent>(event);
    // Indexed by the value of MouseAction, so the order here must match that enumeration. The
    // horizontal wheel has no MouseAction and takes another way, in user_action.
    static constexpr std::array k_messages = {MouseMessage::LeftDown, MouseMessage::LeftUp,     MouseMessage::RightDown,
                                              MouseMessage::RightUp,  MouseMessage::MiddleDown, MouseMessage::MiddleUp,
                                              MouseMessage::Wheel};
    m_hooks->deliver(LowLevelMouseRecord{k_messages[static_cast<std::size_t>(mouse.action)], m_cursor,
                                         mouse.action == MouseAction::Wheel ? mouse.data : 0, injected},
                     model);
  }
}

namespace {

// Takes key names in either case. "f5" gives 0x70 + 5 - 1 = 0x74, "f13" gives nothing, and a lone
// "f" is the letter.
std::optional<std::uint16_t> key_of_name(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static const std::map<std::string, std::uint16_t, std::less<>> k_named = {
      {"enter", 13}, {"tab", 9},   {"escape", 27}, {"backspace", 8}, {"delete", 46}, {"space", 32},  {"up", 38},
      {"down", 40},  {"left", 37}, {"right", 39},  {"home", 36},     {"end", 35},    {"pageup", 33}, {"pagedown", 34}};
  if (const auto it = k_named.find(name); it != k_named.end()) return it->second;
  if (name.size() >= 2 && name[0] == 'f' && name.find_first_not_of("0123456789", 1) == std::string::npos) {
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 12) return static_cast<std::uint16_t>(0x70 + number - 1);
  }
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 32);
    if (c >= '0' && c <= '9') return static_cast<std::uint16_t>(c);
    // Characters that need Shift are refused: "/" names a key, "?" does not.
    for (const auto& key : k_layout)
      if (key.character == static_cast<char16_t>(c) && !key.shift) return key.virtual_key;
  }
  return std::nullopt;
}

}  // namespace

// Works in two stages: the action is checked and turned into a list of steps, then the steps run.
// An error in the first stage returns before any event is reported or applied. Unlike send, this
// takes nothing from the input budget and adds nothing to the event log.
Result<void> SimInput::user_action(const Json& action) {
  const std::string kind = action.value("do", "");
  // A missing value and one that is not an integer both give nullopt, so callers need one check.
  const auto integer = [&](const char* key) -> std::optional<std::int32_t> {
    if (!action.contains(key) || !action.at(key).is_number_integer()) return std::nullopt;
    return action.at(key).get<std::int32_t>();
  };
  // What the user does, in order: the hook record and the effect (none for a horizontal wheel).
  std::vector<std::pair<std::variant<LowLevelMouseRecord, LowLevelKeyRecord>, std::optional<InputEvent>>> steps;
  auto add_key = [&](std::uint16_t vk, bool up) {
    const KeyEvent event{vk, up, 0};
    // The empty record is a placeholder: for a step with an effect, report_to_hooks builds the
    // real one from the event.
    steps.emplace_back(LowLevelKeyRecord{}, event);
  };
  if (kind == "user_click" || kind == "user_wheel") {
    const auto x = integer("x"), y = integer("y");
    if (!x || !y) return fail(fmt::format("scenario: {} needs integer x and y", kind));
    // Set before the steps are built, because both the hook records and the click read the cursor.
    m_cursor = Point{*x, *y};
    if (kind == "user_wheel") {
      const auto data = integer("data");
      if (!data) return fail("scenario: user_wheel needs an integer data");
      if (action.value("horizontal", false))
        steps.emplace_back(LowLevelMouseRecord{MouseMessage::HorizontalWheel, m_cursor, *data, false}, std::nullopt);
      else
        steps.emplace_back(LowLevelMouseRecord{}, MouseEvent{MouseAction::Wheel, *data, 0});
    } else {
      const std::string button = action.value("button", "left");
      MouseAction down = MouseAction::LeftDown, up = MouseAction::LeftUp;
      if (button == "right") {
        down = MouseAction::RightDown;
        up = MouseAction::RightUp;
      } else if (button == "middle") {
        down = MouseAction::MiddleDown;
        up = MouseAction::MiddleUp;
      } else if (button != "left") {
        return fail(fmt::format("scenario: unknown button {}", Json(button).dump()));
      }
      // A double click is press, release, press, release, so the element's reactions run twice.
      for (int click = 0; click < (action.value("double", false) ? 2 : 1); ++click) {
        steps.emplace_back(LowLevelMouseRecord{}, MouseEvent{down, 0, 0});
        steps.emplace_back(LowLevelMouseRecord{}, MouseEvent{up, 0, 0});
      }
    }
  } else if (kind == "user_keys") {
    std::vector<std::string> names;
    const Json& keys = action.value("keys", Json());
    if (keys.is_string()) {
      const std::string text = keys.get<std::string>();
      // "ctrl+shift+s" becomes "ctrl", "shift" and "s". An empty text or a trailing plus yields an
      // empty name, which is refused below as an unknown key.
      for (std::size_t start = 0; start <= text.size();) {
        const std::size_t plus = text.find('+', start == 0 ? 0 : start);
        names.push_back(text.substr(start, plus == std::string::npos ? plus : plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
      }
    } else if (keys.is_array()) {
      for (const auto& name : keys)
        if (name.is_string()) names.push_back(name.get<std::string>());
    }
    static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 4> k_modifiers = {
        {{"ctrl", vk::k_control}, {"alt", vk::k_menu}, {"win", vk::k_lwin}, {"shift", vk::k_shift}}};
    std::vector<std::uint16_t> held;
    std::optional<std::uint16_t> key;
    // Modifiers go down in the table's order, whatever order the names came in, and are matched in
    // small letters only.
    for (const auto& [modifier, code] : k_modifiers)
      if (std::find(names.begin(), names.end(), modifier) != names.end()) held.push_back(code);
    for (const auto& name : names) {
      if (std::any_of(k_modifiers.begin(), k_modifiers.end(), [&](const auto& m) { return m.first == name; })) continue;
      // If several ordinary keys are named, the last one is pressed.
      key = key_of_name(name);
      if (!key) return fail(fmt::format("scenario: user_keys: unknown key {}", Json(name).dump()));
    }
    for (auto code : held) add_key(code, false);
    // Modifiers alone are allowed: they are pressed and released with nothing between.
    if (key) {
      add_key(*key, false);
      add_key(*key, true);
    }
    // Released in reverse order, so the first modifier pressed is the last to go up.
    for (auto it = held.rbegin(); it != held.rend(); ++it) add_key(*it, true);
  } else if (kind == "user_type") {
    if (!action.contains("text") || !action.at("text").is_string()) return fail("scenario: user_type needs a text");
    for (char16_t unit : utf8_to_utf16(action.at("text").get<std::string>())) {
      const auto stroke = key_for_char(unit);
      if (!stroke) {
        steps.emplace_back(LowLevelKeyRecord{}, UnicodeEvent{unit, false, 0});
        steps.emplace_back(LowLevelKeyRecord{}, UnicodeEvent{unit, true, 0});
        continue;
      }
      // Shift is pressed and released around each character that needs it: "A" gives Shift down, A
      // down, A up, Shift up.
      if (stroke->shift) add_key(vk::k_shift, false);
      add_key(stroke->virtual_key, false);
      add_key(stroke->virtual_key, true);
      if (stroke->shift) add_key(vk::k_shift, true);
    }
  } else if (kind == "user_key") {
    const auto code = integer("vk");
    if (!code || *code < 1 || *code > 254) return fail("scenario: user_key needs a vk of 1..254");
    // Sends one half of a stroke, so a key stays held until a second action releases it.
    add_key(static_cast<std::uint16_t>(*code), action.value("up", false));
  } else {
    return fail(fmt::format("scenario: unknown action {}", Json(kind).dump()));
  }

  m_world.run_due_timers();
  std::unique_lock model(m_world.model_mutex());
  // Each step is reported and applied before the next, so the hooks see a later key with the
  // earlier ones already in effect.
  for (auto& [record, effect] : steps) {
    if (effect) {
      report_to_hooks(*effect, false, model);
      apply_event(*effect);
    } else if (m_hooks) {
      m_hooks->deliver(record, model);
      // The horizontal wheel is the one step without an effect, so the record here is a mouse
      // record. It scrolls nothing and is just journalled.
      m_world.journal(fmt::format("horizontal wheel {}", std::get<LowLevelMouseRecord>(record).wheel_data));
    }
  }
  return {};
}

}  // namespace halyx::platform::sim
