#pragma once
// The element searches: by stored locator (`resolve_ui_element`, `probe_ui_element`) and by
// visible text (`find_ui_element_by_text`), over at most the first 8000 elements of a window's
// subtree.

#include <optional>
#include <string>

#include "desktop/element_records.h"
#include "platform/ui_automation.h"

namespace halyx::desktop {

inline constexpr std::int32_t k_search_cap = 8000;

// Fails only when the window element cannot be had ("ElementFromHandle({}): {}"); a failed
// condition, search or length chooses nothing.
Result<ElementMatch> resolve_by_locator(platform::UiaClient& client, platform::WindowHandle window,
                                        const ElementDescriptor& locator);

// Trimmed, lower-cased and split query; empty tokens choose nothing without any UI Automation
// call. Fails with "ElementFromHandle({}): {}", "condition: {}" or "FindAll: {}".
struct TextQuery {
  std::string lowered;
  std::vector<std::string> tokens;
};
TextQuery prepare_text_query(std::string_view query);
Result<ElementMatch> find_by_text(platform::UiaClient& client, platform::WindowHandle window, const TextQuery& query,
                                  const std::optional<std::string>& control_type_hint);

// The locator score of one element's properties (blank values already null); 0 and no method
// when below 25.
struct LocatorScore {
  std::int32_t score = 0;
  std::optional<std::string> method;
  bool automation_id_match = false;
};
LocatorScore score_locator(const ElementDescriptor& locator, const std::optional<std::string>& automation_id,
                           const std::optional<std::string>& name, const std::optional<std::string>& control_type,
                           const std::optional<std::string>& class_name);

}  // namespace halyx::desktop
