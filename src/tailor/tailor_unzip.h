#pragma once
// Expands an imported ZIP archive into the Tailor base folder, holding every entry to a safe
// relative path and to the size and count caps. Runs on the calling thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "tailor/tailor_paths.h"
#include "tailor/tailor_roots.h"

namespace halyx {

inline constexpr std::uint64_t k_unzip_total_cap = 524'288'000;  // 500 MiB
inline constexpr std::uint64_t k_unzip_entry_cap = 26'214'400;   // 25 MiB
inline constexpr std::size_t k_unzip_file_cap = 4000;

struct UnzipRequest {
  std::string path, dest_id;
  std::optional<std::uint64_t> max_total_bytes, max_entry_bytes;
};

struct UnzipResult {
  std::string dest_path;
  std::vector<ScannedFile> files;
  std::vector<SkippedEntry> skipped;
  std::uint64_t total_bytes = 0;
  bool truncated = false;
  Json to_json() const;
};

// The entry's path below the destination, or nullopt when it is unsafe under our rules or
// Windows' (a drive or share, a root, "..", a device name, a dots-only component).
std::optional<std::filesystem::path> safe_entry_path(std::string_view name);

Result<UnzipResult> expand_archive(const UnzipRequest& request, TailorRoots& roots);

}  // namespace halyx
