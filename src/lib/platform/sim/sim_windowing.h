/*
 * Adapts the shared world to the windowing interface. Simple queries are forwarded inline, while
 * the others look the window up by handle in the source file. The single piece of state kept here
 * is a call counter; windows, order and foreground live in the world, so other simulated parts
 * that use the same world see the changes at once.
 */
#pragma once
// Top-level windows of the simulated world as Windows reports them, and the foreground calls under
// the world's focus-lock rules. Main thread only.

#include "platform/sim/sim_world.h"
#include "platform/windowing.h"

namespace halyx::platform::sim {

class SimWindowing final : public Windowing {
 public:
  // Keeps a reference, so the world must outlive this object.
  explicit SimWindowing(SimWorld& world) : m_world(world) {}

  Result<std::vector<WindowHandle>> enumerate_top_level() override;
  std::u16string text(WindowHandle window, std::size_t max_units) override;
  std::u16string class_name(WindowHandle window, std::size_t max_units) override;
  Result<Rect> rect(WindowHandle window) override;
  std::uint32_t thread_id(WindowHandle window) override;
  std::uint32_t process_id(WindowHandle window) override;
  bool is_visible(WindowHandle window) override;
  // Also false while a visible modal window owned by this one is open.
  bool is_enabled(WindowHandle window) override { return m_world.window_enabled(window); }
  bool is_iconic(WindowHandle window) override;
  WindowHandle parent(WindowHandle window) override;
  WindowHandle owner(WindowHandle window) override;
  bool is_popup(WindowHandle window) override;
  // Not a plain read: the world runs its due timers first.
  WindowHandle foreground() override { return m_world.foreground(); }
  bool set_foreground(WindowHandle window) override;
  void bring_to_top(WindowHandle window) override;
  void restore(WindowHandle window) override;
  std::uint32_t current_thread_id() override { return m_world.caller_thread(); }
  bool attach_thread_input(std::uint32_t from_thread, std::uint32_t to_thread, bool attach) override;
  WindowHandle root_window_at(Point point) override { return m_world.root_window_at(point); }
  std::map<std::uint32_t, std::string> process_names(const std::vector<std::uint32_t>& pids) override;

  // SetForegroundWindow calls, granted or refused.
  int set_foreground_calls() const { return m_set_foreground_calls; }

 private:
  SimWorld& m_world;
  // Raised before any check, so attempts on unknown handles count too.
  int m_set_foreground_calls = 0;
};

}  // namespace halyx::platform::sim
