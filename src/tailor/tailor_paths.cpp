/*
 * Decides where Tailor keeps its data and which paths it may touch, and turns file details into
 * the values sent to the page. The locations all derive from the application data folder, and an
 * error in finding it is passed on. Import checks run from the NUL test to path resolution to the
 * base folder and then the roots.
 */
#include "tailor/tailor_paths.h"

#include <fmt/format.h>

#include "common/app_paths.h"
#include "common/nul_free_path.h"
#include "common/path_containment.h"
#include "common/sanitize_segment.h"
#include "common/utf8_text.h"

namespace halyx {
namespace fs = std::filesystem;

Result<fs::path> tailor_base_dir() {
  auto data = app_data_dir();
  if (!data) return fail(data.error());
  return *data / "tailor";
}

// If the base folder cannot be determined, the check falls through to the roots instead of
// failing. The base is resolved too, so a link on the way to it does not break the comparison.
bool is_path_allowed(const fs::path& path, const TailorRoots& roots) {
  const fs::path canonical = canonicalize_or_keep(path);
  if (auto base = tailor_base_dir(); base && is_within(canonical, canonicalize_or_keep(*base))) return true;
  return roots.covers(canonical);
}

Result<void> check_import_path(std::string_view path, const TailorRoots& roots) {
  // The NUL test comes first, before the text becomes a file system path.
  if (auto clean = refuse_nul_in_path(path); !clean) return clean;
  if (!is_path_allowed(std::string(path), roots))
    return fail(
        fmt::format("refusing a path outside the imported roots: {} (pick it or drop it on the window first)", path));
  return {};
}

Result<fs::path> kept_roots_file() {
  auto data = app_data_dir();
  if (!data) return fail(data.error());
  return *data / "access" / "tailor-roots.json";
}

Result<fs::path> corpus_path(std::string_view key) {
  auto segment = sanitize_segment(key, "corpus key");
  if (!segment) return fail(segment.error());
  auto base = tailor_base_dir();
  if (!base) return fail(base.error());
  return *base / "corpus" / *segment;
}

std::string lowercase_extension(const fs::path& path) {
  std::string ext = path.extension().native();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lossy_utf8(ext);
}

std::uint64_t filetime_to_unix_millis(std::uint64_t filetime) {
  constexpr std::uint64_t k_epoch_ticks = 116'444'736'000'000'000ULL;
  // The subtraction below is unsigned and would wrap to a huge value for earlier times.
  if (filetime < k_epoch_ticks) return 0;
  const std::uint64_t ticks = filetime - k_epoch_ticks;
  // Whole seconds and the remainder are converted apart: 12,345,678 ticks give 1 * 1000 +
  // 2,345,678 / 10,000 = 1234.
  return ticks / 10'000'000 * 1000 + ticks % 10'000'000 / 10'000;
}

std::uint64_t modified_millis(const struct stat& info) {
  // A negative time cast to unsigned would become enormous.
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

Json ScannedFile::to_json() const {
  return Json{{"path", path}, {"name", name}, {"ext", ext}, {"sizeBytes", size_bytes}, {"modifiedAt", modified_at}};
}

ScannedFile scanned_file(const fs::path& path, const struct stat& info) {
  return {path_text(path), path_text(path.filename()), lowercase_extension(path),
          static_cast<std::uint64_t>(info.st_size), modified_millis(info)};
}

Json SkippedEntry::to_json() const {
  return Json{{"path", path}, {"reason", reason}};
}

}  // namespace halyx
