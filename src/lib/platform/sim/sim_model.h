#pragma once
// The state of the simulated desktop: windows in z-order, their element trees and browser state.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "platform/geometry.h"
#include "platform/uia_control_types.h"

namespace halyx::platform::sim {

struct SimElement {
  std::string automation_id;
  std::string name;
  std::string class_name;
  std::string framework_id = "Win32";
  std::string localized_control_type;  // empty: derived from the control type
  std::int32_t control_type = control_type::k_pane;
  std::optional<Rect> rect;              // relative to the window's top-left corner; nullopt: the read fails
  std::optional<Point> clickable_point;  // relative as well
  bool enabled = true;
  bool offscreen = false;
  bool password = false;
  bool multiline = false;
  std::optional<std::string> value;    // present: the element has the Value pattern
  bool read_only = false;              // the value can be selected and copied, not typed over
  std::optional<bool> modal;           // present: the element has the Window pattern
  std::optional<std::uint32_t> color;  // 0xRRGGBB fill in the framebuffer
  Json on_click = Json::array();       // scenario actions run by a click
  std::set<std::string> failing;       // property reads that fail ("name", "rect", "isPassword", …)
  int parent = -1;                     // index in the window's element list
  int subtree_end = 0;                 // one past the last descendant (pre-order list)
};

struct SimWindow {
  WindowHandle hwnd = 0;
  std::u16string title;
  std::u16string class_name;
  std::uint32_t pid = 0;
  std::uint32_t thread = 0;
  Rect rect;
  bool rect_fails = false;
  bool visible = true;
  bool enabled = true;
  bool minimized = false;
  bool popup = false;
  bool topmost = false;
  bool modal = false;  // disables its owner while open
  bool close_on_escape = false;
  WindowHandle owner = 0;
  WindowHandle parent = 0;
  std::uint32_t color = 0xF0F0F0;
  // Element 0 is the window's own element; the list is in pre-order.
  std::vector<SimElement> elements;
  std::uint64_t generation = 0;  // bumped when the tree is replaced; stale handles then fail
  int focused = -1;
  bool select_all = false;  // the focused edit's whole text is selected
  // Browser windows.
  bool is_browser = false;
  std::string url;
  std::string browser_product;
  std::int64_t page_delay_ms = 0;
  Json pages = Json::object();  // url → {"title", "text", "elements"}
  std::int64_t scroll = 0;
};

// The first element whose automation id, else name, equals `key`; -1 when none.
int find_element(const SimWindow& window, std::string_view key);
// The element's rectangle on the screen; requires a known rect.
Rect element_screen_rect(const SimWindow& window, int index);
// The deepest shown element under a screen point; 0 (the window's own element) when none.
int element_at(const SimWindow& window, Point point);

}  // namespace halyx::platform::sim
