/*
 * Carries out the input commands: focus, navigate, type, click, send a chord and scroll. Each
 * first brings its window to the foreground and returns the error if that fails; those that send
 * input then pause so the window can settle, and send it through an `InputSynthesizer`. A failed
 * step ends the command at once, and the synthesizer releases keys still held when it goes out of
 * scope.
 */
#include "desktop/input_commands.h"

#include <fmt/format.h>

#include "desktop/desktop_text.h"
#include "desktop/foreground.h"
#include "desktop/input_synthesizer.h"
#include "desktop/key_input.h"
#include "desktop/window_listing.h"

namespace halyx::desktop {
namespace {

using platform::WindowHandle;

Result<void> to_foreground(platform::Platform& platform, WindowHandle window) {
  return bring_window_to_foreground(platform.windowing(), platform.input(), platform.clock(), window);
}

// Whether a click at a point whose top-level window is `root` stays inside the target.
bool lands_in_target(platform::Windowing& windows, WindowHandle target, WindowHandle root) {
  // No window at the point means the desktop, which is never the target.
  if (!root) return false;
  if (root == target) return true;
  WindowHandle current = root;
  // Accepts windows the target owns, such as its dialogs, up to three owner steps from the one
  // under the point.
  for (int step = 0; step < 3; ++step) {
    current = windows.owner(current);
    if (!current) break;
    if (current == target) return true;
  }
  // A menu may not have the target in its owner chain, so a pop-up is also accepted when it
  // belongs to the target's process.
  return windows.is_popup(root) && windows.process_id(root) == windows.process_id(target);
}

MouseButton parse_button(const std::optional<std::string>& button) {
  // A missing or unknown name means the left button; case is ignored.
  if (!button) return MouseButton::Left;
  const std::string name = lower_text(*button);
  if (name == "right" || name == "r") return MouseButton::Right;
  if (name == "middle" || name == "m") return MouseButton::Middle;
  return MouseButton::Left;
}

}  // namespace

Result<void> focus_native_window(platform::Platform& platform, WindowHandle window) {
  return to_foreground(platform, window);
}

Result<void> navigate_browser_to_url(platform::Platform& platform, WindowHandle window, std::string_view url) {
  if (auto ok = to_foreground(platform, window); !ok) return ok;
  auto& clock = platform.clock();
  InputSynthesizer input(platform.input());
  clock.sleep_ms(80);
  const Key control = Key::virtual_key_of(platform::vk::k_control);
  // Control stays down around the `l`, which makes Ctrl+L, the browser shortcut for the address
  // bar.
  if (auto ok = input.press(control); !ok) return ok;
  if (auto ok = input.click(Key::character_of(u'l')); !ok) return ok;
  if (auto ok = input.release(control); !ok) return ok;
  clock.sleep_ms(150);
  std::string typed = repair_url(url);
  // Line breaks are dropped so that the URL is typed as one line and only the final Return submits
  // it.
  std::erase_if(typed, [](char c) { return c == '\r' || c == '\n'; });
  if (auto ok = input.type_text(typed); !ok) return ok;
  clock.sleep_ms(80);
  return input.click(Key::virtual_key_of(platform::vk::k_return));
}

Result<void> type_text_native(platform::Platform& platform, WindowHandle window, std::string_view text) {
  if (auto ok = to_foreground(platform, window); !ok) return ok;
  InputSynthesizer input(platform.input());
  platform.clock().sleep_ms(120);
  for (const auto& segment : segment_text(text)) {
    if (auto ok = segment.is_key() ? input.click(segment.key) : input.type_text(segment.text); !ok) return ok;
  }
  return {};
}

Result<void> click_screen_native(platform::Platform& platform, WindowHandle window, platform::Point point,
                                 const std::optional<std::string>& button) {
  if (auto ok = to_foreground(platform, window); !ok) return ok;
  auto& windows = platform.windowing();
  InputSynthesizer input(platform.input());
  platform.clock().sleep_ms(100);
  // The point is looked up after the window was raised, because raising it can change what lies
  // there. The check also precedes the cursor move, so a refused click leaves the cursor alone.
  const WindowHandle root = windows.root_window_at(point);
  if (!lands_in_target(windows, window, root)) {
    const std::string title = root ? listing_title(windows, root) : "the desktop";
    return fail(fmt::format("click at ({}, {}) would land in another window ({}) — input was not sent", point.x,
                            point.y, title));
  }
  if (auto moved = platform.input().set_cursor_position(point); !moved)
    return fail(fmt::format("SetCursorPos({}, {}): {}", point.x, point.y, moved.error()));
  platform.clock().sleep_ms(40);
  return input.click_button(parse_button(button));
}

Result<void> send_keys_native(platform::Platform& platform, WindowHandle window, const std::vector<std::string>& keys) {
  // Checked before the foreground change, so an empty chord does not disturb the desktop.
  if (keys.empty()) return fail("send_keys_chord: empty keys");
  if (auto ok = to_foreground(platform, window); !ok) return ok;
  InputSynthesizer input(platform.input());
  platform.clock().sleep_ms(120);
  std::vector<Key> parsed;
  // The whole chord is parsed before the first press, so ["ctrl", "f13"] fails without Control
  // going down.
  for (const auto& token : keys) {
    auto key = parse_key_token(token);
    if (!key) return fail(key.error());
    parsed.push_back(*key);
  }
  if (parsed.size() == 1) return input.click(parsed[0]);
  // Every key but the last is held: Ctrl, Shift, Esc presses Ctrl and Shift, clicks Esc, then
  // releases Shift and Ctrl.
  for (std::size_t i = 0; i + 1 < parsed.size(); ++i)
    if (auto ok = input.press(parsed[i]); !ok) return ok;
  if (auto ok = input.click(parsed.back()); !ok) return ok;
  // Counts down with an unsigned index: for three keys the body sees 1, then 0, and the test stops
  // the loop before it could wrap.
  for (std::size_t i = parsed.size() - 1; i-- > 0;)
    if (auto ok = input.release(parsed[i]); !ok) return ok;
  return {};
}

Result<void> scroll_native(platform::Platform& platform, WindowHandle window, std::int32_t delta) {
  if (auto ok = to_foreground(platform, window); !ok) return ok;
  InputSynthesizer input(platform.input());
  platform.clock().sleep_ms(80);
  // Positive delta scrolls down; computed wide so −120 × INT32_MIN cannot overflow.
  const std::int64_t amount = std::int64_t{-120} * delta;
  // A delta of 2147483647 gives −257698037640, which is clamped to INT32_MIN.
  const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(amount, INT32_MIN, INT32_MAX));
  return input.wheel(clamped);
}

}  // namespace halyx::desktop
