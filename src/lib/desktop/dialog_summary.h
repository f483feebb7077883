#pragma once
// `uia_dialog_summary`: the texts and controls of a dialog, or of the first modal descendant of a
// window, within the caps (6000 candidates, 4000 elements, 40 texts, 60 controls).

#include "common/json.h"
#include "common/result.h"
#include "platform/ui_automation.h"

namespace halyx::desktop {

inline constexpr std::int32_t k_modal_candidate_cap = 6000;
inline constexpr std::int32_t k_summary_element_cap = 4000;
inline constexpr std::size_t k_summary_text_cap = 40;
inline constexpr std::size_t k_summary_control_cap = 60;

// DialogSummary. Fails with "ElementFromHandle({}): {}", "condition: {}" or "FindAll: {}".
Result<OrderedJson> summarize_dialog(platform::UiaClient& client, platform::WindowHandle window,
                                     bool modal_descendant_only);

}  // namespace halyx::desktop
