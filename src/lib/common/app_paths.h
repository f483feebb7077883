#pragma once
// The application data folder: $XDG_DATA_HOME/com.corvanthe.halyx, else ~/.local/share/….

#include <filesystem>

#include "common/result.h"

namespace halyx {

// Resolves the folder from the environment and creates it with mode 0700 when missing.
// Fails with "app data dir: {reason}". Safe from any thread.
Result<std::filesystem::path> app_data_dir();

// Creates a folder (and its parents) under the app data folder with mode 0700.
Result<void> create_private_dirs(const std::filesystem::path& path);

}  // namespace halyx
