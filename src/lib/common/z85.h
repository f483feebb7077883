#pragma once
// Z85 text encoding (ZeroMQ RFC 32): every 4 bytes, read big-endian, become 5 characters.

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"

namespace halyx {

// Fails when the length is not a multiple of 4.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace halyx
