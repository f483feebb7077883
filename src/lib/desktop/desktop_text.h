#pragma once
// Text rules of the desktop commands: Unicode white-space trimming, full Unicode lower-casing,
// splitting at white space and the 240-character shortening.

#include <string>
#include <string_view>
#include <vector>

namespace halyx::desktop {

// Trims Unicode white space (UTF-8 in and out).
std::string trim_text(std::string_view text);
// Empty or only Unicode white space.
bool is_blank(std::string_view text);
// Full Unicode lower-casing (ICU, root locale): "İ" → "i̇", "ΣΑ" → "σα".
std::string lower_text(std::string_view text);
// Splits at runs of Unicode white space; no empty tokens.
std::vector<std::string> split_white_space(std::string_view text);
// More than 240 Unicode scalar values: the first 240 followed by "…"; otherwise unchanged.
std::string shorten_text(std::string_view text);

}  // namespace halyx::desktop
