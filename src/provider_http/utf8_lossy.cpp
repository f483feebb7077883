/*
 * Walks the bytes once, copying well-formed UTF-8 sequences unchanged and writing one U+FFFD for
 * each broken piece.
 */
#include "provider_http/utf8_lossy.h"

#include <cstdint>

namespace halyx {

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view k_replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t lead = data[i];
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t need = 0;
    // E0 and F0 raise the lower bound to shut out overlong forms, ED lowers the upper bound to
    // shut out surrogates, and F4 does so to stay within U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out += k_replacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      const std::uint8_t lo = k == 0 ? low : 0x80;
      const std::uint8_t hi = k == 0 ? high : 0xBF;
      if (j >= size || data[j] < lo || data[j] > hi) {
        valid = false;
        break;
      }
    }
    if (valid) {
      out.append(bytes.substr(i, need + 1));
    } else {
      out += k_replacement;  // the valid prefix and the lead count as one maximal subpart
    }
    // The byte that broke a sequence is not consumed: E2 82 41 gives one U+FFFD, then j stands at
    // 41 and the next round copies "A".
    i = j;
  }
  return out;
}

}  // namespace halyx
