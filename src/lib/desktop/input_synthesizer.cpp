/*
 * Turns key, text and mouse requests into platform events and sends each request as one batch. Key
 * requests pass through key_events, which chooses between a key code and a Unicode event and adds
 * Shift where the layout needs it. press and release also maintain m_held, which key_events
 * searches for Shift and the destructor empties.
 */
#include "desktop/input_synthesizer.h"

#include <algorithm>

#include "platform/text_codec.h"

namespace halyx::desktop {

using platform::InputEvent;
using platform::KeyEvent;
using platform::MouseAction;
using platform::MouseEvent;
using platform::UnicodeEvent;

// Releases the newest key first. release drops the entry before it sends, so the loop ends even
// when sending fails.
InputSynthesizer::~InputSynthesizer() {
  while (!m_held.empty()) (void)release(m_held.back());
}

std::vector<InputEvent> InputSynthesizer::key_events(Key key, bool key_up) {
  if (key.kind == Key::Kind::Virtual) return {KeyEvent{key.virtual_key, key_up, k_input_extra_info}};
  const auto stroke = m_input.key_for_char(key.character);
  // A character without a key in the layout goes out as a Unicode event, with no Shift around it.
  if (!stroke) return {UnicodeEvent{key.character, key_up, k_input_extra_info}};
  // A Shift held through press already covers the character; a second pair around the key would
  // lift it too early.
  const bool shift_held =
      std::find(m_held.begin(), m_held.end(), Key::virtual_key_of(platform::vk::k_shift)) != m_held.end();
  if (!stroke->shift || shift_held) return {KeyEvent{stroke->virtual_key, key_up, k_input_extra_info}};
  // The layout needs Shift for this character: hold it around the key itself.
  if (!key_up)
    return {KeyEvent{platform::vk::k_shift, false, k_input_extra_info},
            KeyEvent{stroke->virtual_key, false, k_input_extra_info}};
  // Reverses the key-down order, so clicking a shifted character gives Shift down, key down, key
  // up, Shift up.
  return {KeyEvent{stroke->virtual_key, true, k_input_extra_info},
          KeyEvent{platform::vk::k_shift, true, k_input_extra_info}};
}

Result<void> InputSynthesizer::send(const std::vector<InputEvent>& events) {
  if (events.empty()) return {};
  const std::uint32_t accepted = m_input.send(events);
  if (accepted < events.size())
    return fail("simulating input failed: (not all input events were sent. they may have been blocked by UIPI)");
  return {};
}

Result<void> InputSynthesizer::press(Key key) {
  // Recorded before sending, so the destructor also releases a key whose send failed.
  m_held.push_back(key);
  return send(key_events(key, false));
}

Result<void> InputSynthesizer::release(Key key) {
  const auto it = std::find(m_held.rbegin(), m_held.rend(), key);
  // Removes only the newest matching entry; next(it).base() is the forward iterator to the element
  // that it refers to. A key that is not held still gets its key-up.
  if (it != m_held.rend()) m_held.erase(std::next(it).base());
  return send(key_events(key, true));
}

Result<void> InputSynthesizer::click(Key key) {
  auto events = key_events(key, false);
  auto up = key_events(key, true);
  events.insert(events.end(), up.begin(), up.end());
  return send(events);
}

Result<void> InputSynthesizer::type_text(std::string_view text) {
  std::vector<InputEvent> events;
  // A character outside the Basic Multilingual Plane is two units, so it produces four events.
  for (char16_t unit : platform::utf8_to_utf16(text)) {
    events.push_back(UnicodeEvent{unit, false, k_input_extra_info});
    events.push_back(UnicodeEvent{unit, true, k_input_extra_info});
  }
  return send(events);
}

Result<void> InputSynthesizer::click_button(MouseButton button) {
  const MouseAction down = button == MouseButton::Right    ? MouseAction::RightDown
                           : button == MouseButton::Middle ? MouseAction::MiddleDown
                                                           : MouseAction::LeftDown;
  const MouseAction up = button == MouseButton::Right    ? MouseAction::RightUp
                         : button == MouseButton::Middle ? MouseAction::MiddleUp
                                                         : MouseAction::LeftUp;
  return send({MouseEvent{down, 0, k_input_extra_info}, MouseEvent{up, 0, k_input_extra_info}});
}

Result<void> InputSynthesizer::wheel(std::int32_t amount) {
  return send({MouseEvent{MouseAction::Wheel, amount, k_input_extra_info}});
}

}  // namespace halyx::desktop
