#pragma once
// Encodes 8-bit RGB rows as a PNG file in memory (libpng).

#include <cstdint>
#include <vector>

#include "common/result.h"

namespace halyx::desktop {

// `rgb` holds height rows of width × 3 bytes. Fails with "png header: {}", "png encode: {}" or
// "png finish: {}".
Result<std::vector<std::uint8_t>> encode_png_rgb(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                                 std::uint32_t height);

}  // namespace halyx::desktop
