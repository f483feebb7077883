#pragma once
// Text helpers for replies built from file contents and paths. Safe from any thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace halyx {

// Trims ASCII white space at both ends.
std::string_view trim_ascii(std::string_view text);

// Whether the bytes are valid UTF-8 throughout.
bool is_utf8(std::string_view bytes);
// Bytes decoded as UTF-8 with each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as reply text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace halyx
