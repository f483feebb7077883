#pragma once
// Makes one safe path segment of a value that came from the page.

#include <string>
#include <string_view>

#include "common/result.h"

namespace halyx {

// ASCII letters, digits, '-', '.' and '_' stay; every other code point becomes one '_'.
// Fails with "empty artifact {noun}" for an empty value and "invalid artifact {noun}: {value}"
// when the result is dots only. Safe from any thread.
Result<std::string> sanitize_segment(std::string_view value, std::string_view noun);

}  // namespace halyx
