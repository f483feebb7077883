#pragma once
// How decoder messages name a JSON value: "null", "boolean `true`", "string \"x\"", "integer `1`",
// "floating point `1.5`", "sequence" or "map".

#include <string>
#include <string_view>

#include "common/json.h"

namespace halyx {

// `other_kind` names any value outside the kinds above (binary, discarded).
std::string describe_json_value(const Json& value, std::string_view other_kind = "value");

}  // namespace halyx
