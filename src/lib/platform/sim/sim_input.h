#pragma once
// SendInput over the simulated world: the input budget, held keys and buttons, the cursor, and the
// effects of keys, characters, clicks and the wheel on the foreground window (README.md beside this
// file, "Input effects"). Main thread only.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input.h"
#include "platform/sim/sim_world.h"

namespace halyx::platform::sim {

class SimInputHooks;

// The character the US layout gives for a key, with or without Shift; none for other keys.
std::optional<char16_t> us_layout_char(std::uint16_t vk, bool shift);

class SimInput final : public Input {
 public:
  explicit SimInput(SimWorld& world) : m_world(world) {}

  std::uint32_t send(std::span<const InputEvent> events) override;
  Result<void> set_cursor_position(Point point) override;
  Point cursor_position() override { return m_cursor; }
  void tap_alt() override;
  std::optional<KeyStroke> key_for_char(char16_t character) override;

  // The hooks every input reaches first (sim_hooks.h).
  void set_hooks(SimInputHooks& hooks) { m_hooks = &hooks; }
  // The user's own input (a scenario action "user_click", "user_wheel", "user_keys", "user_type"
  // or "user_key"): reported to the hooks as not injected, then in effect like SendInput's.
  Result<void> user_action(const Json& action);
  const std::set<std::uint16_t>& keys_down() const { return m_keys_down; }

  // Forgets held keys and buttons (a new desktop was loaded).
  void release_held();
  // Every input event SendInput accepted, oldest first. With a limit, at least the newest `limit`
  // events are kept and never more than twice as many.
  const std::vector<InputEvent>& log() const { return m_log; }
  void clear_log() { m_log.clear(); }
  void set_log_limit(std::optional<std::size_t> limit) { m_log_limit = limit; }
  int alt_taps() const { return m_alt_taps; }

 private:
  void apply_event(const InputEvent& event);
  // Hands the event to the hooks (the model lock held, released while they run).
  void report_to_hooks(const InputEvent& event, bool injected, std::unique_lock<std::mutex>& model);
  bool password_focused();
  void on_key_down(std::uint16_t vk);
  void on_character(char32_t character);
  void on_mouse_click(MouseAction action);
  void type_into_focus(std::string_view text);
  void focus_next(SimWindow& window, bool backwards);
  void journal_value(const SimWindow& window, int index);
  void start_navigation(SimWindow& window, std::string url);
  void click_element(SimWindow& window, int index);
  void keep_in_log(const InputEvent& event);
  bool key_held(std::uint16_t vk) const { return m_keys_down.contains(vk); }

  SimWorld& m_world;
  SimInputHooks* m_hooks = nullptr;
  std::vector<InputEvent> m_log;
  std::optional<std::size_t> m_log_limit;
  std::set<std::uint16_t> m_keys_down;
  std::set<MouseAction> m_buttons_down;
  char16_t m_pending_high_surrogate = 0;
  Point m_cursor{0, 0};
  int m_alt_taps = 0;
};

}  // namespace halyx::platform::sim
