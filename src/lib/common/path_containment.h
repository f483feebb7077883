#pragma once
// Whether a path lies under a root by whole path components ("/a/docs2" is not under "/a/docs").

#include <filesystem>
#include <optional>

namespace halyx {

// Lexical, on paths already made canonical by the caller. A path equal to the root counts as inside.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// The canonical form with every link resolved, or nullopt when the path does not exist.
std::optional<std::filesystem::path> canonical_existing(const std::filesystem::path& path);

}  // namespace halyx
