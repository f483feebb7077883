/*
 * Declares the operations on a workspace folder and the small reply types they answer with. Each
 * operation takes the workspace id first and reports failure through Result; the reply types
 * declared here turn themselves into JSON.
 */
#pragma once
// The workspace folder commands: create, describe, list, read, write, reset, delete and open.
// Stateless; each call runs to completion on the calling thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "environment/file_read_reply.h"
#include "platform/shell_dialogs.h"

namespace halyx {

// Absolute paths of the root and three of its folders; the others made with it are not reported.
struct WorkspaceRootPaths {
  std::string root_path, browser_profile_path, downloads_path, files_path;
  Json to_json() const;
};

struct WorkspaceFileEntry {
  std::string relative_path;
  std::uint64_t size = 0;
  // Milliseconds since 1970; earlier times are given as 0.
  std::uint64_t modified_ms = 0;
  Json to_json() const;
};

struct WorkspaceFileWrite {
  std::string path, relative_path;
  std::uint64_t bytes = 0;
  Json to_json() const;
};

// Counts rows over the whole listing, not per folder.
inline constexpr std::size_t k_list_files_cap = 400;
// The start folder is level 0, and files in a folder at level 8 are still listed.
inline constexpr int k_list_files_max_depth = 8;

Result<WorkspaceRootPaths> create_workspace_root(std::string_view environment_id);
Result<void> write_workspace_meta(std::string_view environment_id, std::string_view json);
Result<void> delete_workspace_root(std::string_view environment_id);
Result<void> reset_workspace_profile(std::string_view environment_id, bool delete_files);
// Gives 0 for a workspace that does not exist.
Result<std::uint64_t> workspace_dir_size(std::string_view environment_id);
Result<std::vector<WorkspaceFileEntry>> list_workspace_files(std::string_view environment_id,
                                                             std::optional<std::string> sub);
Result<WorkspaceFileWrite> write_workspace_file(std::string_view environment_id, std::string_view relative_path,
                                                std::string_view contents);
Result<FileReadReply> read_workspace_file(std::string_view environment_id, std::string_view relative_path,
                                          std::optional<std::uint64_t> max_bytes);
Result<void> open_workspace_folder(std::string_view environment_id, std::optional<std::string> sub,
                                   platform::ShellDialogs& dialogs);

}  // namespace halyx
