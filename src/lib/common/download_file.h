#pragma once
// Files the page hands over for the user to keep, saved into the user's downloads folder: the page
// names the file, never the folder, and no file there is ever replaced. Main thread only (the
// folder is read through GLib, which caches it for the process).

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halyx {

// The suggested name reduced to a plain file name ("download" when nothing usable is left).
std::string download_file_name(std::string_view suggested);
// The user's downloads folder (XDG), else "~/Downloads".
std::filesystem::path user_downloads_folder();

// Writes `contents` into `folder` (made when missing) under the plain form of `name`, or when a
// file, folder or link already holds that name under "stem (n).ext" with the first n from 1 that
// is free. The file is created exclusively, so nothing is overwritten and no link is followed;
// a half-written file is removed. Answers the name written; fails with "empty file name" or
// "save {name} in {folder}: {reason}".
Result<std::string> save_download_file(const std::filesystem::path& folder, std::string_view name,
                                       std::string_view contents);

}  // namespace halyx
