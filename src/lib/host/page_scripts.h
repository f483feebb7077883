#pragma once
// Scripts the host injects at document start into the top frame of our own pages. They are not
// governed by the page's content-security policy.

#include <optional>
#include <string>
#include <string_view>

namespace halyx {

// Defines window.__HALYX_INTERNALS__ (invoke, listen, unlisten) over the "halyx" message handler
// and sets window.__HALYX_SHELL__. Every call carries `invoke_key`. A given `maker_origin` (test
// automation only) becomes the object's `makerOrigin`, which the page uses for its update checks.
std::string ipc_page_script(std::string_view invoke_key, const std::optional<std::string>& maker_origin = std::nullopt);

// The expression that delivers one native event to the page's listeners.
std::string event_delivery_script(std::string_view event_name_json, std::string_view payload_json);

}  // namespace halyx
