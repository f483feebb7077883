// The simulated browser's element tree for its current page.

#include <algorithm>

#include "platform/sim/scenario_parse.h"
#include "platform/text_codec.h"

namespace halyx::platform::sim {

// Copies the root before the clear destroys it, then builds the rest anew at fixed places: root 0,
// address bar 1, document 2, page elements from 3. The literal parent and subtree_end values
// depend on that order. For the built-in "Example Domain" page the two elements land at 3 and 4,
// so the document and the root both end at 5 and the address bar at 2.
void rebuild_browser_tree(SimWindow& window) {
  SimElement root = window.elements.empty() ? SimElement{} : window.elements[0];
  window.elements.clear();
  root.parent = -1;
  window.elements.push_back(root);
  const auto width = static_cast<std::int32_t>(window.rect.width());
  const auto height = static_cast<std::int32_t>(window.rect.height());
  SimElement address;
  address.automation_id = "addressBar";
  address.name = "Address and search bar";
  address.class_name = "OmniboxViewViews";
  address.control_type = control_type::k_edit;
  // The bound keeps the right edge from falling left of 8 in a window under 16 wide; at 1280 wide
  // the edge is 1272.
  address.rect = Rect{8, 8, std::max(8, width - 8), 36};
  address.value = window.url;
  address.color = 0xFFFFFF;
  address.parent = 0;
  address.subtree_end = 2;
  window.elements.push_back(address);
  // A URL with no page entry gives an empty document titled with the URL itself.
  const Json page = window.pages.contains(window.url) ? window.pages.at(window.url) : Json::object();
  const std::string page_title = page.value("title", window.url);
  SimElement document;
  document.name = page_title;
  document.control_type = control_type::k_document;
  document.class_name = "Chrome_RenderWidgetHostHWND";
  document.framework_id = "Chrome";
  document.rect = Rect{0, 44, width, std::max(44, height)};
  document.color = 0xFFFFFF;
  document.parent = 0;
  const auto text = page.find("text");
  const bool has_text = text != page.end() && text->is_string();
  if (has_text) {
    document.value = text->get<std::string>();
    document.read_only = true;
  }
  window.elements.push_back(document);
  (void)append_elements(page.value("elements", Json::array()), 2, window.elements, "page");
  window.elements[2].subtree_end = static_cast<int>(window.elements.size());
  window.elements[0].subtree_end = static_cast<int>(window.elements.size());
  window.title = utf8_to_utf16(page_title + " - " + window.browser_product);
  // A loaded page with text takes the keyboard focus, as a browser focuses its document.
  window.focused = has_text ? 2 : -1;
  window.select_all = false;
  ++window.generation;
}

}  // namespace halyx::platform::sim
