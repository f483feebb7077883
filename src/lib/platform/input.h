#pragma once
// Input synthesis as SendInput offers it: batches of keyboard and mouse events, the number the
// system accepted, the cursor, and the keyboard layout's char-to-key mapping. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "common/result.h"
#include "platform/geometry.h"

namespace halyx::platform {

// Virtual-key codes used by the shell.
namespace vk {
inline constexpr std::uint16_t k_back = 0x08;
inline constexpr std::uint16_t k_tab = 0x09;
inline constexpr std::uint16_t k_return = 0x0D;
inline constexpr std::uint16_t k_shift = 0x10;
inline constexpr std::uint16_t k_control = 0x11;
inline constexpr std::uint16_t k_menu = 0x12;  // Alt
inline constexpr std::uint16_t k_escape = 0x1B;
inline constexpr std::uint16_t k_space = 0x20;
inline constexpr std::uint16_t k_prior = 0x21;
inline constexpr std::uint16_t k_next = 0x22;
inline constexpr std::uint16_t k_end = 0x23;
inline constexpr std::uint16_t k_home = 0x24;
inline constexpr std::uint16_t k_left = 0x25;
inline constexpr std::uint16_t k_up = 0x26;
inline constexpr std::uint16_t k_right = 0x27;
inline constexpr std::uint16_t k_down = 0x28;
inline constexpr std::uint16_t k_delete = 0x2E;
inline constexpr std::uint16_t k_lwin = 0x5B;
inline constexpr std::uint16_t k_f1 = 0x70;
}  // namespace vk

// A virtual key going down or up.
struct KeyEvent {
  std::uint16_t virtual_key = 0;
  bool key_up = false;
  std::uintptr_t extra_info = 0;
  bool operator==(const KeyEvent&) const = default;
};

// One UTF-16 unit injected as a character (KEYEVENTF_UNICODE).
struct UnicodeEvent {
  char16_t unit = 0;
  bool key_up = false;
  std::uintptr_t extra_info = 0;
  bool operator==(const UnicodeEvent&) const = default;
};

enum class MouseAction { LeftDown, LeftUp, RightDown, RightUp, MiddleDown, MiddleUp, Wheel };

// A raw mouse event with no movement; `data` is the wheel amount for Wheel.
struct MouseEvent {
  MouseAction action = MouseAction::LeftDown;
  std::int32_t data = 0;
  std::uintptr_t extra_info = 0;
  bool operator==(const MouseEvent&) const = default;
};

using InputEvent = std::variant<KeyEvent, UnicodeEvent, MouseEvent>;

// VkKeyScanW: the key and the Shift state that type a character on the current layout.
struct KeyStroke {
  std::uint16_t virtual_key = 0;
  bool shift = false;
};

class Input {
 public:
  virtual ~Input() = default;
  // SendInput: how many of the events the system accepted (fewer when input is blocked).
  virtual std::uint32_t send(std::span<const InputEvent> events) = 0;
  // SetCursorPos; the error carries the Windows error text.
  virtual Result<void> set_cursor_position(Point point) = 0;
  virtual Point cursor_position() = 0;
  // Alt down and up through keybd_event; used to unlock SetForegroundWindow.
  virtual void tap_alt() = 0;
  virtual std::optional<KeyStroke> key_for_char(char16_t character) = 0;
};

}  // namespace halyx::platform
