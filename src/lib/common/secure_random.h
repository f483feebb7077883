#pragma once

#include <cstdint>
#include <vector>

#include "common/result.h"

namespace halyx {

// Bytes from the operating system's cryptographic random source. Safe from any thread.
Result<std::vector<std::uint8_t>> secure_random_bytes(std::size_t count);

}  // namespace halyx
