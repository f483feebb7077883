#pragma once
// The one parse for JSON from outside the process (page messages, files, request bodies). Deeper
// nesting than k_json_depth_limit is refused before any value is built, since copying or walking
// such a value recurses once per level and would overflow the stack.

#include <functional>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace halyx {

inline constexpr int k_json_depth_limit = 128;
inline constexpr std::string_view k_json_too_deep = "message nested too deeply";
inline constexpr std::string_view k_json_not_json = "not JSON";

// Sees every parse event, as nlohmann's parser callback does, up to the depth limit.
using JsonParseObserver = std::function<void(int depth, nlohmann::json::parse_event_t event, Json& parsed)>;

// The value, or k_json_too_deep or k_json_not_json.
Result<Json> parse_outside_json(std::string_view text, const JsonParseObserver& observe = {});

}  // namespace halyx
