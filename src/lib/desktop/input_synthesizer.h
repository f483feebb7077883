#pragma once
// The input object of one command: presses, releases and clicks of keys and characters, typed
// text and mouse buttons, sent through the platform in batches. Keys it still holds are released
// when it is destroyed, so a failed chord never leaves Control or Shift down.

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/input.h"

namespace halyx::desktop {

// The extra-information value put on every synthesised event.
inline constexpr std::uintptr_t k_input_extra_info = 100;

struct Key {
  enum class Kind { Virtual, Character };
  Kind kind = Kind::Virtual;
  std::uint16_t virtual_key = 0;
  char16_t character = 0;

  static Key virtual_key_of(std::uint16_t vk) { return {Kind::Virtual, vk, 0}; }
  static Key character_of(char16_t c) { return {Kind::Character, 0, c}; }
  bool operator==(const Key&) const = default;
};

enum class MouseButton { Left, Right, Middle };

class InputSynthesizer {
 public:
  explicit InputSynthesizer(platform::Input& input) : m_input(input) {}
  ~InputSynthesizer();
  InputSynthesizer(const InputSynthesizer&) = delete;
  InputSynthesizer& operator=(const InputSynthesizer&) = delete;

  Result<void> press(Key key);
  Result<void> release(Key key);
  Result<void> click(Key key);
  // Each UTF-16 unit as a character event.
  Result<void> type_text(std::string_view text);
  Result<void> click_button(MouseButton button);
  Result<void> wheel(std::int32_t amount);

 private:
  std::vector<platform::InputEvent> key_events(Key key, bool key_up);
  Result<void> send(const std::vector<platform::InputEvent>& events);

  platform::Input& m_input;
  std::vector<Key> m_held;
};

}  // namespace halyx::desktop
