#pragma once

#include <string>
#include <string_view>

namespace halyx {

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with U+FFFD. Any thread.
std::string utf8_lossy(std::string_view bytes);

}  // namespace halyx
