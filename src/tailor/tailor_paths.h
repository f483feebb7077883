#pragma once
// The Tailor base folder and the small rules the Tailor commands share. Safe from any thread.

#include <sys/stat.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "tailor/tailor_roots.h"

namespace halyx {

// The application data folder joined with "tailor" (not created here).
Result<std::filesystem::path> tailor_base_dir();

// Within the base folder, or within an imported root. The path is made canonical once.
bool is_path_allowed(const std::filesystem::path& path, const TailorRoots& roots);

// A path the page names for import must hold no NUL and lie within what is allowed already
// (`is_path_allowed`): the page cannot widen the roots. Fails with "refusing a path outside the
// imported roots: {} (pick it or drop it on the window first)".
Result<void> check_import_path(std::string_view path, const TailorRoots& roots);

// The file that keeps the granted roots across runs: beside the Tailor base folder, not in it, so
// a purge keeps it, and in a folder of its own, where no page-named store file can reach.
Result<std::filesystem::path> kept_roots_file();

// The corpus file of a key: base/corpus/{sanitised key}.
Result<std::filesystem::path> corpus_path(std::string_view key);

// The extension without its dot, ASCII letters lowered; "" when there is none.
std::string lowercase_extension(const std::filesystem::path& path);

// Windows file time (100 ns ticks since 1601) as milliseconds since 1970; 0 before 1970.
std::uint64_t filetime_to_unix_millis(std::uint64_t filetime);

// A file's last-write time as milliseconds since 1970; 0 before 1970.
std::uint64_t modified_millis(const struct stat& info);

// One file found by a scan or written by an expansion.
struct ScannedFile {
  std::string path, name, ext;
  std::uint64_t size_bytes = 0, modified_at = 0;
  Json to_json() const;
};
ScannedFile scanned_file(const std::filesystem::path& path, const struct stat& info);

struct SkippedEntry {
  std::string path, reason;
  Json to_json() const;
};

inline constexpr std::uint64_t k_mebibyte = 1024 * 1024;

}  // namespace halyx
