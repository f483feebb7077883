#pragma once
// Whether a path lies under a root by whole path components ("/a/docs2" is not under "/a/docs"), and
// the canonical forms those tests compare.

#include <filesystem>
#include <optional>

namespace halyx {

// Lexical, on paths already made canonical by the caller. A path equal to the root counts as inside.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// The canonical form with every link resolved, or nullopt when the path does not exist.
std::optional<std::filesystem::path> canonical_existing(const std::filesystem::path& path);

// The canonical absolute form (links, "." and ".." resolved), or the path exactly as given when it
// cannot be made canonical (for example it does not exist).
std::filesystem::path canonicalize_or_keep(const std::filesystem::path& path);

// Both sides through `canonicalize_or_keep`, then `is_within`.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace halyx
