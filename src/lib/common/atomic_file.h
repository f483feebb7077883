#pragma once
// Whole-file replacement that a crash cannot tear: the text goes to a temporary file in the same
// folder, is flushed to disk, then renamed over the target, so a reader finds the old file or the
// new one. Safe from any thread (callers serialise writes to one file).

#include <filesystem>
#include <functional>
#include <string_view>

#include "common/result.h"

namespace halyx {

// `mode` applies to the new file (0600 for files that hold user data). `midway`, when given, runs
// after half of the text is written, before anything is flushed (tests stop the process there).
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text, unsigned mode = 0600,
                                   const std::function<void()>& midway = {});

}  // namespace halyx
