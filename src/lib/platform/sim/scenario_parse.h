#pragma once
// Pieces of the scenario format (README.md): rectangles, colours and element trees. Library
// exceptions from reading the JSON are caught by the caller (SimWorld::load_scenario and
// apply_action), which turns them into "scenario: …" errors.

#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "platform/sim/sim_model.h"

namespace halyx::platform::sim {

// [x, y, width, height].
Result<Rect> parse_rect(const Json& value, std::string_view where);
// "#rrggbb".
Result<std::uint32_t> parse_color(const Json& value, std::string_view where);
// Appends the elements of `list` (and their children, and generated repeats) below `parent` in
// pre-order.
Result<void> append_elements(const Json& list, int parent, std::vector<SimElement>& out, std::string_view where);
// Re-reads the properties that an action may set on an element.
Result<void> update_element(SimElement& element, const Json& declaration, std::string_view where);
// A browser window's tree for its current URL: the address bar and the page's document, and the
// title "{page title} - {product}".
void rebuild_browser_tree(SimWindow& window);

}  // namespace halyx::platform::sim
