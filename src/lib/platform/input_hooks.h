#pragma once
// The low-level input hooks as Windows offers them to a recording: SetWindowsHookExW with
// WH_MOUSE_LL and WH_KEYBOARD_LL, UnhookWindowsHookEx, CallNextHookEx, the thread's message loop
// (GetMessageW, PostThreadMessageW with WM_QUIT, GetCurrentThreadId) and the keyboard reads a
// hook needs (GetKeyState, GetKeyboardState, ToUnicode, MapVirtualKeyW).
//
// Hook procedures run on the thread that installed them, inside its `get_message`, one at a time
// in input order, while the thread that produced the input waits (bounded). A hook procedure may
// call only these functions, `Windowing::root_window_at` and `Windowing::foreground`, and
// `UiAutomation` (one client per callback, released before it returns); everything else here is
// safe from any thread.

#include <array>
#include <cstdint>
#include <functional>

#include "common/result.h"
#include "platform/geometry.h"

namespace halyx::platform {

enum class MouseMessage {
  Move,
  LeftDown,
  LeftUp,
  RightDown,
  RightUp,
  MiddleDown,
  MiddleUp,
  Wheel,            // WM_MOUSEWHEEL
  HorizontalWheel,  // WM_MOUSEHWHEEL
};

// MSLLHOOKSTRUCT with its message.
struct LowLevelMouseRecord {
  MouseMessage message = MouseMessage::Move;
  Point point;
  std::int32_t wheel_data = 0;  // the signed high word of mouseData: multiples of 120 per notch
  bool injected = false;        // LLMHF_INJECTED
};

enum class KeyMessage { KeyDown, KeyUp, SysKeyDown, SysKeyUp };

// KBDLLHOOKSTRUCT with its message.
struct LowLevelKeyRecord {
  KeyMessage message = KeyMessage::KeyDown;
  std::uint16_t virtual_key = 0;
  std::uint16_t scan_code = 0;
  bool injected = false;  // LLKHF_INJECTED
};

using HookHandle = std::uint64_t;
using MouseHookProc = std::function<void(const LowLevelMouseRecord&)>;
using KeyboardHookProc = std::function<void(const LowLevelKeyRecord&)>;

// ToUnicode's buffer: what it wrote and its answer (negative: a dead key).
struct TranslatedKey {
  int result = 0;
  std::array<char16_t, 8> units{};
};

class InputHooks {
 public:
  virtual ~InputHooks() = default;
  // SetWindowsHookExW for every thread of the desktop; the error carries the Windows error text.
  virtual Result<HookHandle> set_windows_hook_ex_mouse(MouseHookProc proc) = 0;
  virtual Result<HookHandle> set_windows_hook_ex_keyboard(KeyboardHookProc proc) = 0;
  virtual void unhook_windows_hook_ex(HookHandle hook) = 0;
  // CallNextHookEx: every procedure passes the input on, so a hook never swallows it.
  virtual void call_next_hook_ex(HookHandle hook) = 0;
  // GetMessageW with TranslateMessage and DispatchMessageW: runs due hook procedures; false on
  // WM_QUIT.
  virtual bool get_message() = 0;
  // PostThreadMessageW(thread, WM_QUIT).
  virtual Result<void> post_thread_message_quit(std::uint32_t thread) = 0;
  virtual std::uint32_t get_current_thread_id() = 0;
  // GetKeyState: the high bit set while the key is down.
  virtual std::int16_t get_key_state(std::uint16_t virtual_key) = 0;
  virtual std::array<std::uint8_t, 256> get_keyboard_state() = 0;
  virtual TranslatedKey to_unicode(std::uint16_t virtual_key, std::uint16_t scan_code,
                                   const std::array<std::uint8_t, 256>& state, unsigned flags) = 0;
  // MapVirtualKeyW(MAPVK_VK_TO_CHAR): the unshifted character, bit 31 set for a dead key, 0 for none.
  virtual std::uint32_t map_virtual_key_to_char(std::uint16_t virtual_key) = 0;
};

}  // namespace halyx::platform
