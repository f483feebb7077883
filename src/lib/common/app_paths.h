#pragma once
// The application data folder: $XDG_DATA_HOME/com.corvanthe.halyx, else ~/.local/share/….
// Folders and files below it are made and written through `FolderWriter` (common/folder_writer.h),
// which never follows a link on the way.

#include <filesystem>

#include "common/result.h"

namespace halyx {

// Resolves the folder from the environment and creates it with mode 0700 when missing.
// Fails with "app data dir: {reason}". Safe from any thread.
Result<std::filesystem::path> app_data_dir();

}  // namespace halyx
