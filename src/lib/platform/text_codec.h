#pragma once
// UTF-8 ⇄ UTF-16 conversions that never fail: invalid input becomes U+FFFD.

#include <string>
#include <string_view>

namespace halyx::platform {

std::u16string utf8_to_utf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace halyx::platform
