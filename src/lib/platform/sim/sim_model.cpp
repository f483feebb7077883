/*
 * Looks up elements in a window's pre-order list by key or by screen point, turning
 * window-relative rectangles into screen ones.
 */
#include "platform/sim/sim_model.h"

namespace halyx::platform::sim {

int find_element(const SimWindow& window, std::string_view key) {
  for (std::size_t i = 0; i < window.elements.size(); ++i)
    if (window.elements[i].automation_id == key) return static_cast<int>(i);
  // Names are tried only after every id has failed, so a later element's id beats an earlier
  // element's name.
  for (std::size_t i = 0; i < window.elements.size(); ++i)
    if (window.elements[i].name == key) return static_cast<int>(i);
  return -1;
}

Rect element_screen_rect(const SimWindow& window, int index) {
  if (index == 0) return window.rect;
  const Rect& r = *window.elements[static_cast<std::size_t>(index)].rect;
  return Rect{window.rect.left + r.left, window.rect.top + r.top, window.rect.left + r.right,
              window.rect.top + r.bottom};
}

int element_at(const SimWindow& window, Point point) {
  int best = 0;
  for (std::size_t i = 1; i < window.elements.size(); ++i) {
    const SimElement& e = window.elements[i];
    if (!e.rect || e.offscreen) continue;
    // Descendants follow their ancestors in the list, so the last hit is the deepest; among
    // overlapping siblings the later one wins.
    if (element_screen_rect(window, static_cast<int>(i)).contains(point)) best = static_cast<int>(i);
  }
  return best;
}

}  // namespace halyx::platform::sim
