#pragma once
// Standard Base64 (RFC 4648, with padding).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace halyx {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Accepts padded or unpadded text; fails on any other character.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace halyx
