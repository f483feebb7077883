#pragma once
// Where workspace folders live and how ids and mission paths map into them. Safe from any thread.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/file_descriptor.h"
#include "common/no_follow_folders.h"
#include "common/result.h"

namespace halyx {

// The six sub-folders of a workspace root, in creation order.
inline constexpr std::string_view k_workspace_subfolders[] = {"files",   "downloads", "browser",
                                                              "runtime", "snapshots", "audit"};

// The "environments" folder of the application data folder (not created by itself).
Result<std::filesystem::path> environments_root();

// The workspace root of an id that sanitising leaves unchanged.
Result<std::filesystem::path> check_environment_id(std::string_view environment_id);

enum class WorkspacePathMode { Read, Write };

struct WorkspacePath {
  std::filesystem::path absolute;
  std::string relative;  // "files/Sub_Dir/a_b.txt"
};

// Maps a mission's relative path into root/files (or root/downloads for reads).
Result<WorkspacePath> resolve_workspace_path(std::string_view environment_id, std::string_view relative_path,
                                             WorkspacePathMode mode);

// A folder of a workspace (`below` its root; empty for the root itself), opened from the
// application data folder one component at a time without following a link. Failures read
// "{path reached}: {reason}"; callers put "create " or "read " in front.
Result<FileDescriptor> reach_workspace_folder(std::string_view environment_id, const std::filesystem::path& below,
                                              MissingFolders missing);

// Passes only a target whose canonical path lies strictly below the canonical environments root.
Result<void> ensure_under_environments_root(const std::filesystem::path& target);

}  // namespace halyx
