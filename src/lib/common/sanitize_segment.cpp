#include "common/sanitize_segment.h"

#include <fmt/format.h>

namespace halyx {
namespace {

bool is_kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Length of the UTF-8 sequence that starts with this byte; a stray continuation or invalid lead
// byte counts as one so that malformed input still maps to one '_' per unit.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

Result<std::string> sanitize_segment(std::string_view value, std::string_view noun) {
  if (value.empty()) return fail(fmt::format("empty artifact {}", noun));
  std::string out;
  out.reserve(value.size());
  bool dots_only = true;
  for (std::size_t i = 0; i < value.size();) {
    const auto lead = static_cast<unsigned char>(value[i]);
    std::size_t length = sequence_length(lead);
    if (length > 1) {
      std::size_t valid = 1;
      while (valid < length && i + valid < value.size() &&
             (static_cast<unsigned char>(value[i + valid]) & 0xC0) == 0x80)
        ++valid;
      length = valid;
    }
    const char kept = (length == 1 && is_kept(lead)) ? static_cast<char>(lead) : '_';
    dots_only = dots_only && kept == '.';
    out.push_back(kept);
    i += length;
  }
  if (dots_only) return fail(fmt::format("invalid artifact {}: {}", noun, value));
  return out;
}

}  // namespace halyx
