#pragma once
// The project's JSON type. nlohmann::json keeps object keys sorted, which free-form records rely on.

#include <nlohmann/json.hpp>

namespace halyx {
using Json = nlohmann::json;
}  // namespace halyx
