#pragma once
// The UI Automation command bodies. Each works in one UiaSession and releases every element
// before it ends. Main thread.

#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "desktop/element_records.h"
#include "platform/platform.h"

namespace halyx::desktop {

// ElementDescriptor with ancestors, or null when nothing is under the point.
Result<Json> capture_ui_element_at(platform::Platform& platform, platform::Point point);
// ElementMatch (also the body of `probe_ui_element`).
Result<Json> resolve_ui_element(platform::Platform& platform, platform::WindowHandle window,
                                const ElementDescriptor& locator);
Result<Json> find_ui_element_by_text(platform::Platform& platform, platform::WindowHandle window,
                                     std::string_view query, const std::optional<std::string>& control_type_hint);
// UiaPostState.
Result<Json> uia_post_state(platform::Platform& platform, platform::WindowHandle window);
// DialogSummary.
Result<Json> uia_dialog_summary(platform::Platform& platform, platform::WindowHandle window,
                                bool modal_descendant_only);

}  // namespace halyx::desktop
