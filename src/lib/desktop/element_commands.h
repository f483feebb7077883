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
Result<OrderedJson> capture_ui_element_at(platform::Platform& platform, platform::Point point);
// ElementMatch (also the body of `probe_ui_element`).
Result<OrderedJson> resolve_ui_element(platform::Platform& platform, platform::WindowHandle window,
                                       const ElementDescriptor& locator);
Result<OrderedJson> find_ui_element_by_text(platform::Platform& platform, platform::WindowHandle window,
                                            std::string_view query,
                                            const std::optional<std::string>& control_type_hint);
// UiaPostState.
Result<OrderedJson> uia_post_state(platform::Platform& platform, platform::WindowHandle window);
// DialogSummary.
Result<OrderedJson> uia_dialog_summary(platform::Platform& platform, platform::WindowHandle window,
                                       bool modal_descendant_only);

}  // namespace halyx::desktop
