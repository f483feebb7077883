/*
 * Encodes each group of four bytes as five base-85 digits, and fails on other lengths because it
 * adds no padding.
 */
#include "common/z85.h"

#include <array>

namespace halyx {
namespace {
constexpr std::string_view k_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(k_alphabet.size() == 85);
}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return fail("z85: length must be a multiple of 4");
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    std::array<char, 5> group{};
    // Division yields the lowest digit first, so the group is filled from the back. Five digits
    // hold any 32-bit value, as 85^5 exceeds 2^32.
    for (int digit = 4; digit >= 0; --digit) {
      group[static_cast<std::size_t>(digit)] = k_alphabet[value % 85];
      value /= 85;
    }
    out.append(group.data(), group.size());
  }
  return out;
}

}  // namespace halyx
