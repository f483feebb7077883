#pragma once
// The project's JSON type. nlohmann::json keeps object keys sorted, which free-form records rely on.

#include <nlohmann/json.hpp>

namespace halyx {
using Json = nlohmann::json;
// For reply records whose keys must keep the order in which they were written.
using OrderedJson = nlohmann::ordered_json;
}  // namespace halyx
