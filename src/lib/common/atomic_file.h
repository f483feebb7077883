#pragma once
// Whole-file replacement that a crash cannot tear: the text goes to a temporary file
// ".{name}.tmp-{six characters}" in the same folder, is flushed to disk, then renamed over the
// target, and the folder is flushed so the rename lasts. A reader finds the old file or the new
// one. Safe from any thread (callers serialise writes to one file).

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace halyx {

// The mark in the name of every temporary file of `write_file_atomically`.
inline constexpr std::string_view k_atomic_temp_mark = ".tmp-";

// `mode` is the new file's mode exactly (0600 for files that hold user data); nullopt gives the
// mode a newly created file gets (0666 less the umask). `midway`, when given, runs after half of
// the text is written, before anything is flushed (tests stop the process there). Fails with the
// errno text alone; callers name the file.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text,
                                   std::optional<unsigned> mode = 0600, const std::function<void()>& midway = {});

}  // namespace halyx
