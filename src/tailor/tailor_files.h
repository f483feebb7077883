#pragma once
// Tailor's guarded file surface: reading imported files, the corpus store, revealing a file and
// the import picker. All but the picker run on the main thread; the picker runs on the blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "framework/call.h"
#include "platform/shell_dialogs.h"
#include "tailor/tailor_roots.h"

namespace halyx {

inline constexpr std::uint64_t k_tailor_read_cap = 26'214'400;  // 25 MiB
inline constexpr const char* k_picker_title = "Tailor \u2014 import documents";

// How many of the paths exist. The page may only name paths within what the user already picked or
// dropped (or the Tailor base folder); any other path refuses the whole call, adding nothing.
Result<std::uint64_t> allow_import_paths(const std::vector<std::string>& paths, TailorRoots& roots);

// Paths the user dropped on the window, seen by the native side at drop time: each existing one
// becomes a kept root.
void grant_dropped_paths(const std::vector<std::string>& paths, TailorRoots& roots);

// The bytes of a regular file within the roots or the base, at most the cap.
Result<std::vector<std::uint8_t>> read_import_bytes(std::string_view path, std::optional<std::uint64_t> max_bytes,
                                                    const TailorRoots& roots);

Result<void> corpus_write(std::string_view key, std::string_view contents);
Result<std::optional<std::string>> corpus_read(std::string_view key);
// Removes one corpus file (0 or 1), or with no key the whole Tailor base folder (its file count).
Result<std::uint64_t> corpus_delete(std::optional<std::string> key);

struct CorpusStats {
  std::uint64_t files = 0, bytes = 0;
  std::string base_path;
  Json to_json() const;
};
Result<CorpusStats> corpus_stats();

Result<void> reveal_import_path(std::string_view path, const TailorRoots& roots, platform::ShellDialogs& dialogs);

// "folder" picks one folder; any other mode several files. Picked paths become roots.
Result<std::vector<std::string>> pick_import_paths(std::string_view mode, TailorRoots& roots,
                                                   platform::ShellDialogs& dialogs);

}  // namespace halyx
