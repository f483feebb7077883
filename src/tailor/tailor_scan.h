#pragma once
// Walks the paths the user imports and lists the files Tailor may read, within fixed caps. Every
// input path within the roots becomes one too. Runs on the calling thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "tailor/tailor_paths.h"
#include "tailor/tailor_roots.h"

namespace halyx {

struct ScanOptions {
  std::optional<std::uint64_t> max_depth, max_files, max_file_bytes;
  std::vector<std::string> ignore;
};

struct ScanResult {
  std::vector<ScannedFile> files;
  std::vector<SkippedEntry> skipped;
  std::vector<std::string> directories;
  bool truncated = false;
  Json to_json() const;
};

inline constexpr std::uint64_t k_scan_max_depth = 8;
inline constexpr std::uint64_t k_scan_max_files = 2000;
inline constexpr std::uint64_t k_scan_max_file_bytes = 26'214'400;
inline constexpr const char* k_outside_roots_reason =
    "outside the imported roots (pick it or drop it on the window first)";

// ASCII-case-insensitive: "*x" ends with x, "x*" begins with x, otherwise the whole name.
bool matches_ignore_pattern(std::string_view name, const std::vector<std::string>& patterns);

// An input path outside what is allowed already (the page cannot widen the roots) is skipped with
// the refusal; one holding a NUL fails the call.
Result<ScanResult> scan_import_paths(const std::vector<std::string>& paths, const ScanOptions& options,
                                     TailorRoots& roots);

}  // namespace halyx
