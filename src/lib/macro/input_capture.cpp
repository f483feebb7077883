/*
 * Turns the hook records of a dedicated thread into JSON events for the sink. Each record is
 * filtered by origin, kind and tracked window; clicks, scrolls and chords then go out at once,
 * while typed characters gather in m_pending. A run of them ends, and becomes one "type" event, at
 * the next reported click, scroll or key, at a change of window or focus, or at stop. It is
 * flushed before the event that ends it, so the sink sees input in the order it happened.
 */
#include "macro/input_capture.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>

#include "platform/text_codec.h"

namespace halyx {
namespace {

using platform::KeyMessage;
using platform::MouseMessage;

// Shift, Ctrl and Alt, each as its generic, left and right code, then the two Win keys. Pressed
// alone they are not reported and do not end a run; they count only through the key pressed with
// them.
constexpr std::array<std::uint16_t, 11> k_modifier_keys = {16, 160, 161, 17, 162, 163, 18, 164, 165, 91, 92};
// Windows sets the top bit of a mapped character for a dead key. Masking it off leaves the
// character, so 0x8000005E becomes 0x5E and the key is named "^".
constexpr std::uint32_t k_dead_key_bit = 0x80000000u;

bool is_control_unit(std::uint32_t unit) {
  return unit < 32 || (unit >= 127 && unit <= 159);
}
bool is_surrogate(std::uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}

std::optional<std::string> named_key(std::uint16_t vk) {
  if (vk >= '0' && vk <= '9') return std::string(1, static_cast<char>(vk));
  if (vk >= 'A' && vk <= 'Z') return std::string(1, static_cast<char>(vk - 'A' + 'a'));
  // 112 gives 112 - 111 = 1, "f1", and 123 gives "f12".
  if (vk >= 112 && vk <= 123) return fmt::format("f{}", vk - 111);
  switch (vk) {
    case 13: return "enter";
    case 9: return "tab";
    case 27: return "escape";
    case 8: return "backspace";
    case 46: return "delete";
    case 32: return "space";
    case 38: return "up";
    case 40: return "down";
    case 37: return "left";
    case 39: return "right";
    case 36: return "home";
    case 35: return "end";
    case 33: return "pageup";
    case 34: return "pagedown";
    default: return std::nullopt;
  }
}

OrderedJson event_head(std::string_view kind, platform::WindowHandle hwnd) {
  OrderedJson event;
  event["kind"] = kind;
  event["hwnd"] = hwnd;
  return event;
}

}  // namespace

// The fixed names come first, so keys such as Enter and Tab get a name although their characters
// are control codes rejected below. Other keys are named by the lower-case character the keyboard
// layout maps them to, and have no name if that is nothing, a control, half of a surrogate pair or
// white space.
std::optional<std::string> combo_key_name(std::uint16_t virtual_key, platform::InputHooks& hooks) {
  if (auto name = named_key(virtual_key)) return name;
  const std::uint32_t mapped = hooks.map_virtual_key_to_char(virtual_key) & ~k_dead_key_bit;
  if (mapped == 0 || is_surrogate(mapped) || is_control_unit(mapped) || mapped > 0xFFFF) return std::nullopt;
  icu::UnicodeString text(static_cast<UChar32>(mapped));
  if (text.isBogus() || u_isUWhiteSpace(static_cast<UChar32>(mapped))) return std::nullopt;
  std::string lower;
  text.toLower().toUTF8String(lower);
  return lower;
}

// The hook thread works through `this`, so it has to be joined before the members are destroyed.
MacroInputCapture::~MacroInputCapture() {
  try {
    (void)stop();
  } catch (...) {
    // Nothing may leave a destructor; a capture thread still running is joined by its handle.
  }
}

Result<void> MacroInputCapture::start(std::vector<platform::WindowHandle> tracked, EventSink& sink,
                                      platform::Platform& platform) {
  // The old thread is joined first, so the window list and the sink are not swapped under a
  // running capture.
  if (auto stopped = stop(); !stopped) return stopped;
  bool sink_set = false;
  // `with` answers false when the lock is poisoned. The sink is set inside the tracked lock to
  // keep the lock order; if the outer step does not run, sink_set stays false and start fails too.
  const bool tracked_set = m_tracked.with([&](auto& list) {
    list = std::move(tracked);
    sink_set = m_sink.with([&](EventSink*& target) { target = &sink; });
  });
  if (!tracked_set || !sink_set) return fail(std::string(k_poisoned_lock));
  m_stop = false;
  std::optional<std::string> spawn_error;
  const bool spawned = m_capture.with([&](auto& handle) {
    m_platform = &platform;
    // Creating a thread throws when the system refuses one. Caught inside the lock, the message
    // leaves as a Result and no exception passes through `with`.
    try {
      handle.emplace([this, &platform] { input_capture_thread(platform); });
    } catch (const std::system_error& error) {
      spawn_error = error.what();
    }
  });
  if (!spawned) return fail(std::string(k_poisoned_lock));
  if (spawn_error) return fail("spawn input capture thread: " + *spawn_error);
  // Success means that the thread was created, not that the hooks are in place: a hook that cannot
  // be installed later is not reported here.
  return {};
}

// An idle capture passes through as well: the thread id is 0 and the handle empty, so there is
// nothing to post to or to join.
Result<void> MacroInputCapture::stop() {
  m_stop = true;
  flush_typed_text();
  // A quit that cannot be posted is tried again: the join below waits for the thread to leave its
  // message loop, which only the quit message makes it do.
  for (std::uint32_t thread; m_platform && (thread = m_hook_thread_id.load()) != 0;) {
    if (m_platform->input_hooks().post_thread_message_quit(thread)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The hook thread takes the tracked, pending and sink locks but not this one, so it can finish
  // while the join holds it.
  const bool joined = m_capture.with([](auto& handle) {
    if (handle && handle->joinable()) handle->join();
    handle.reset();
  });
  m_stop = false;
  // A run typed in the moment before the thread ended is reported before the sink goes.
  flush_typed_text();
  bool sink_cleared = false;
  const bool tracked_cleared = m_tracked.with([&](auto& list) {
    list.clear();
    sink_cleared = m_sink.with([](EventSink*& target) { target = nullptr; });
  });
  // Checked only here, so one poisoned lock does not keep the steps after it from running.
  if (!joined || !tracked_cleared || !sink_cleared) return fail(std::string(k_poisoned_lock));
  return {};
}

void MacroInputCapture::input_capture_thread(platform::Platform& platform) {
  auto& hooks = platform.input_hooks();
  auto& automation = platform.ui_automation();
  const platform::ComInit com = automation.com_initialize_multithreaded();
  try {
    // The id is stored before the loop reads m_stop, and stop sets m_stop before it reads the id.
    // With sequentially consistent atomics at least one side sees the other, so a stop during
    // start-up is not missed.
    m_hook_thread_id = hooks.get_current_thread_id();
    // Captured by reference because a handle is known only after its hook is installed, while the
    // callback has to be passed in before.
    platform::HookHandle mouse = 0, keyboard = 0;
    auto mouse_hook = hooks.set_windows_hook_ex_mouse([&](const platform::LowLevelMouseRecord& record) {
      try {
        mouse_hook_proc(record, platform);
      } catch (...) {
        // The input still goes on to the next hook.
      }
      hooks.call_next_hook_ex(mouse);
    });
    // Both hooks or neither: without the mouse hook the keyboard hook is not tried, and if the
    // keyboard hook fails the mouse hook is removed again.
    if (mouse_hook) {
      mouse = *mouse_hook;
      auto keyboard_hook = hooks.set_windows_hook_ex_keyboard([&](const platform::LowLevelKeyRecord& record) {
        try {
          keyboard_hook_proc(record, platform);
        } catch (...) {
          // As above.
        }
        hooks.call_next_hook_ex(keyboard);
      });
      if (keyboard_hook) {
        keyboard = *keyboard_hook;
        // The body is empty because Windows calls low-level hooks on the installing thread while
        // it waits for messages. Without this loop no callback would run.
        while (!m_stop.load() && hooks.get_message()) {
        }
        hooks.unhook_windows_hook_ex(keyboard);
      }
      hooks.unhook_windows_hook_ex(mouse);
    }
  } catch (...) {
    // The capture reports nothing more until the next start.
  }
  // UI Automation objects must not outlive this thread's COM scope; the run's text stays.
  m_pending.with([](auto& run) {
    if (!run) return;
    run->focused.reset();
    run->client.reset();
  });
  // Zero also ends the retry loop in stop, which would otherwise go on posting to a thread that
  // has left its message loop.
  m_hook_thread_id = 0;
  // Both results took a COM reference that must be given back; after any other result there is
  // none to release.
  if (com == platform::ComInit::Initialized || com == platform::ComInit::AlreadyInitialized)
    automation.com_uninitialize();
}

bool MacroInputCapture::is_tracked(platform::WindowHandle root) {
  bool tracked = false;
  // With a poisoned lock the search does not run and the window counts as untracked, so its input
  // is not reported.
  m_tracked.with([&](const auto& list) { tracked = std::find(list.begin(), list.end(), root) != list.end(); });
  return tracked;
}

void MacroInputCapture::mouse_hook_proc(const platform::LowLevelMouseRecord& record, platform::Platform& platform) {
  if (record.injected) return;
  const auto message = record.message;
  if (message != MouseMessage::LeftDown && message != MouseMessage::RightDown && message != MouseMessage::MiddleDown &&
      message != MouseMessage::Wheel)
    return;
  const platform::WindowHandle root = platform.windowing().root_window_at(record.point);
  if (root == 0 || !is_tracked(root)) return;
  // Placed after the tracked check, so a click or scroll on another window does not itself end the
  // pending run.
  flush_typed_text();
  if (message == MouseMessage::Wheel) {
    OrderedJson event = event_head("scroll", root);
    event["screenX"] = record.point.x;
    event["screenY"] = record.point.y;
    // One wheel notch is 120 units, and the sign is turned so that scrolling down is positive:
    // -120 gives 1 and 240 gives -2. The division drops fractions, so 60 gives 0 and is still
    // reported.
    event["delta"] = -(record.wheel_data / 120);
    emit_macro_input(event);
    return;
  }
  OrderedJson event = event_head("click", root);
  event["screenX"] = record.point.x;
  event["screenY"] = record.point.y;
  event["button"] = message == MouseMessage::LeftDown    ? "left"
                    : message == MouseMessage::RightDown ? "right"
                                                         : "middle";
  // The element is an extra: if the client or the lookup fails, the click goes out without it. The
  // client lives only for this block and so is released on the hook thread, inside its COM scope.
  if (auto client = platform.ui_automation().create_client(); client && *client) {
    if (auto element = (*client)->element_from_point(record.point); element && *element)
      event["element"] = m_describe(**client, **element);
  }
  emit_macro_input(event);
}

void MacroInputCapture::report_keys(platform::WindowHandle root, std::vector<std::string> keys) {
  flush_typed_text();
  OrderedJson event = event_head("keys", root);
  event["keys"] = std::move(keys);
  emit_macro_input(event);
}

void MacroInputCapture::keyboard_hook_proc(const platform::LowLevelKeyRecord& record, platform::Platform& platform) {
  if (record.injected) return;
  // Windows sends keys pressed with Alt as SysKeyDown, so alt+f4 would be lost without the second
  // test.
  if (record.message != KeyMessage::KeyDown && record.message != KeyMessage::SysKeyDown) return;
  const platform::WindowHandle root = platform.windowing().foreground();
  if (root == 0 || !is_tracked(root)) return;
  const std::uint16_t vk = record.virtual_key;
  if (std::find(k_modifier_keys.begin(), k_modifier_keys.end(), vk) != k_modifier_keys.end()) return;
  auto& hooks = platform.input_hooks();
  // The key state has its high bit set while the key is down, which makes the signed value
  // negative.
  const auto held = [&](std::uint16_t key) { return hooks.get_key_state(key) < 0; };
  const bool ctrl = held(17), alt = held(18), win = held(91) || held(92), shift = held(16);
  // Shift alone makes no chord: it only changes the character typed, and Shift+Tab is reported as
  // plain "Tab".
  if (ctrl || alt || win) {
    auto name = combo_key_name(vk, hooks);
    if (!name) return;
    std::vector<std::string> keys;
    if (ctrl) keys.emplace_back("ctrl");
    if (alt) keys.emplace_back("alt");
    if (win) keys.emplace_back("win");
    if (shift) keys.emplace_back("shift");
    keys.push_back(std::move(*name));
    report_keys(root, std::move(keys));
    return;
  }
  // These keys would translate to control characters, which are dropped below, so they are
  // reported by name here and end the run.
  switch (vk) {
    case 8: report_keys(root, {"Backspace"}); return;
    case 9: report_keys(root, {"Tab"}); return;
    case 13: report_keys(root, {"Enter"}); return;
    case 27: report_keys(root, {"Escape"}); return;
    default: break;
  }
  // Only a result of exactly one UTF-16 unit counts as text. Dead keys, keys without a character
  // such as the arrows, and longer results are ignored and leave the pending run open.
  const auto translated = hooks.to_unicode(vk, record.scan_code, hooks.get_keyboard_state(), 0);
  if (translated.result != 1) return;
  const char16_t unit = translated.units[0];
  if (is_surrogate(unit) || is_control_unit(unit)) return;
  append_typed_char(root, unit, platform);
}

bool MacroInputCapture::focus_unchanged(TextRun& run) {
  // A run begun without a readable focus is masked: it counts on whatever the focus does.
  if (!run.client || !run.focused) return run.masked;
  auto now = run.client->focused_element();
  // A failed query counts as a move, here and in the comparison below: the next run then reads
  // afresh whether the field is a password box.
  if (!now || !*now) return false;
  auto same = run.client->compare(*run.focused, **now);
  return same && *same;
}

MacroInputCapture::TextRun MacroInputCapture::begin_typed_text(platform::WindowHandle root, char16_t unit,
                                                               platform::Platform& platform) {
  TextRun run;
  run.hwnd = root;
  // Fail closed: the characters are kept only when the field is known not to be a password box.
  run.masked = true;
  if (auto client = platform.ui_automation().create_client(); client && *client) {
    run.client = std::move(*client);
    if (auto focused = run.client->focused_element(); focused && *focused) {
      run.focused = std::move(*focused);
      if (auto password = run.focused->is_password(); password && !*password) run.masked = false;
    }
  }
  if (run.masked)
    run.masked_count = 1;
  else
    run.text = platform::utf16_to_utf8(std::u16string(1, unit));
  return run;
}

void MacroInputCapture::append_typed_char(platform::WindowHandle root, char16_t unit, platform::Platform& platform) {
  m_pending.with([&](auto& pending) {
    if (pending && pending->hwnd == root && focus_unchanged(*pending)) {
      if (pending->masked)
        ++pending->masked_count;
      else
        pending->text += platform::utf16_to_utf8(std::u16string(1, unit));
      return;
    }
    // Runs inside the pending lock and takes the sink lock, the order the header lays down.
    if (pending) emit_typed_text(std::move(*pending));
    pending = begin_typed_text(root, unit, platform);
  });
}

void MacroInputCapture::flush_typed_text() {
  std::optional<TextRun> taken;
  // Both the main thread and the hook thread flush. Swapping the run out under the lock lets only
  // one of them get it, and the event is sent after the lock is released.
  m_pending.with([&](auto& pending) { taken.swap(pending); });
  if (taken) emit_typed_text(std::move(*taken));
}

void MacroInputCapture::emit_typed_text(TextRun run) {
  if (run.masked) {
    if (run.masked_count == 0) return;
    OrderedJson event = event_head("type", run.hwnd);
    event["text"] = "";
    event["masked"] = true;
    event["maskedLen"] = run.masked_count;
    emit_macro_input(event);
    return;
  }
  if (run.text.empty()) return;
  OrderedJson event = event_head("type", run.hwnd);
  event["text"] = run.text;
  emit_macro_input(event);
}

void MacroInputCapture::emit_macro_input(const OrderedJson& event) {
  // The lock is held during the emit, so stop cannot clear the sink halfway through an event.
  // Without a sink the event is dropped.
  m_sink.with([&](EventSink* sink) {
    if (sink) sink->emit_ordered(k_macro_input_event, event);
  });
}

}  // namespace halyx
