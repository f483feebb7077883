#pragma once
// The native event a file drag over the window sends the page, built in one place for the window
// and for the command host's simulated drop.

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace halyx {

inline constexpr const char* k_drag_drop_event = "halyx://drag-drop";

// {"type": "enter" | "over" | "drop" | "leave", "paths": [...], "position": {"x", "y"}}
inline Json drag_drop_payload(std::string_view type, const std::vector<std::string>& paths, double x, double y) {
  return {{"type", type}, {"paths", paths}, {"position", {{"x", x}, {"y", y}}}};
}

}  // namespace halyx
