/*
 * Trims ASCII white space and repairs malformed UTF-8. The validity test and the path conversion
 * both rest on one decoder, so they agree with it on which bytes are valid. Trimming returns a
 * view into the caller's text, which must outlive the result.
 */
#include "common/utf8_text.h"

namespace halyx {

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view k_space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(k_space);
  if (first == text.npos) return {};
  const auto last = text.find_last_not_of(k_space);
  return text.substr(first, last - first + 1);
}

// The decoder changes exactly the invalid sequences, and never into the bytes it replaced.
bool is_utf8(std::string_view bytes) {
  return lossy_utf8(bytes) == bytes;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    std::size_t len = 0;
    // These bounds apply to the second byte only; later bytes may be anything from 0x80 to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      // A second byte below 0xA0 after 0xE0 would be an overlong form; one above 0x9F after 0xED
      // would be a surrogate.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    // Maximal-subpart replacement: one U+FFFD per invalid prefix, as the standard decoder does.
    std::size_t good = 1;
    if (len != 0) {
      for (; good < len && i + good < n; ++good) {
        const unsigned char b = s[i + good];
        const unsigned char min = good == 1 ? lo : 0x80, max = good == 1 ? hi : 0xBF;
        if (b < min || b > max) break;
      }
    }
    if (len != 0 && good == len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // `good` is at least 1, so the loop moves on even after a bad lead byte. For E2 82 78 it is
      // 2: one U+FFFD replaces two bytes, and 78 is then decoded by itself.
      i += good;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

}  // namespace halyx
