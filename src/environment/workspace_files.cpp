/*
 * Carries out the commands on a workspace's folder tree. The id or relative path is checked first;
 * creating, reading, listing and writing then go through reach_workspace_folder, which hands back
 * an open descriptor, and work relative to it. Deleting and resetting remove by path instead, so
 * they first ask ensure_under_environments_root where the path really lies. No state is kept
 * between calls. Errors from the file system steps start with a word such as create, read, write
 * or delete that tells what failed.
 */
#include "environment/workspace_files.h"
#include "common/posix_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "common/app_paths.h"
#include "common/file_descriptor.h"
#include "common/folder_writer.h"
#include "common/utf8_text.h"
#include "environment/workspace_paths.h"

namespace halyx {
namespace fs = std::filesystem;

namespace {

// A workspace folder made where it belongs, never through a link.
Result<FileDescriptor> create_folder(std::string_view environment_id, const fs::path& below) {
  // An empty below means the workspace root itself. The error text from the reach names the
  // folder, so only the verb is put in front.
  auto folder = reach_workspace_folder(environment_id, below, MissingFolders::Create);
  if (!folder) return fail("create " + folder.error());
  return folder;
}

std::uint64_t unix_millis(const struct timespec& time) {
  // The result is unsigned, so times before 1970 become 0. Otherwise 5 s and 250,000,000 ns give 5
  // * 1000 + 250 = 5250.
  if (time.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(time.tv_sec) * 1000 + static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;
}

bool examinable(const fs::path& path) {
  struct stat info {};
  // lstat looks at the name itself, so a link counts as present even when its target is gone. A
  // failure of any kind counts as absent.
  return ::lstat(path.c_str(), &info) == 0;
}

Result<void> remove_tree(const fs::path& path) {
  std::error_code ec;
  // remove_all deletes links themselves, not what they point at, and a path that is already gone
  // is no error.
  fs::remove_all(path, ec);
  if (ec) return fail(fmt::format("delete {}: {}", path_text(path), ec.message()));
  return {};
}

// Sorted names of a folder; empty when it cannot be read.
std::vector<std::string> folder_names(DIR* dir) {
  std::vector<std::string> names;
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  // readdir gives no fixed order; sorting by bytes makes listings repeatable, which matters when
  // the row cap cuts them.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  return folder_names(dir.get());
}

// Adds the st_size of everything that is not a folder, at any depth; folders' own sizes are left
// out, and entries that vanish during the walk count as nothing.
std::uint64_t tree_size(const fs::path& folder) {
  std::uint64_t total = 0;
  for (const auto& name : folder_names(folder)) {
    const fs::path entry = folder / name;
    struct stat info {};
    if (::lstat(entry.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      total += tree_size(entry);
    } else {
      // Links are never followed; the link itself counts.
      total += static_cast<std::uint64_t>(info.st_size);
    }
  }
  return total;
}

// Walks an open folder; every step below it is opened without following a link, and links met
// inside are skipped, so a link swapped in during the walk cannot lead it out.
void collect_workspace_files(FileDescriptor folder, const std::string& prefix, int depth,
                             std::vector<WorkspaceFileEntry>& rows) {
  // The start folder has depth 0, so files in a folder 8 levels down are still listed and those at
  // level 9 are not.
  if (depth > k_list_files_max_depth || rows.size() >= k_list_files_cap) return;
  // closedir also closes the descriptor it was given, so the listing gets a duplicate and folder
  // stays open for the lookups by name below.
  const int listing = ::dup(folder.get());
  std::unique_ptr<DIR, int (*)(DIR*)> dir(listing < 0 ? nullptr : ::fdopendir(listing), ::closedir);
  // fdopendir takes over the descriptor only when it succeeds; after a failure it must be closed
  // here.
  if (!dir && listing >= 0) ::close(listing);
  for (const auto& name : folder_names(dir.get())) {
    if (rows.size() >= k_list_files_cap) return;
    struct stat info {};
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // The converted text is only for the reply; the lookups use the raw bytes of name, which may
    // not be valid UTF-8.
    const std::string relative = prefix + "/" + lossy_utf8(name);
    if (S_ISDIR(info.st_mode)) {
      // O_NOFOLLOW and O_DIRECTORY repeat the type check at the moment of opening, because the
      // entry may have been replaced since fstatat.
      FileDescriptor sub(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.valid()) collect_workspace_files(std::move(sub), relative, depth + 1, rows);
    } else if (S_ISREG(info.st_mode)) {
      rows.push_back({relative, static_cast<std::uint64_t>(info.st_size), unix_millis(info.st_mtim)});
    }
  }
}

// A start folder that does not exist lists nothing; one reached through a link is refused.
Result<void> walk_start(std::string_view environment_id, const fs::path& below, const std::string& prefix,
                        std::vector<WorkspaceFileEntry>& rows) {
  auto folder = reach_workspace_folder(environment_id, below, MissingFolders::Tolerate);
  if (!folder) return fail("read " + folder.error());
  // Tolerate reports a missing folder as success with an invalid descriptor, so rows simply stays
  // as it was.
  if (folder->valid()) collect_workspace_files(std::move(*folder), prefix, 0, rows);
  return {};
}

// Creates or replaces the file `relative` names below a workspace root (folders on the way are
// made): the folder is walked down from the application data folder one component at a time,
// never through a link, and the file is written, flushed and renamed inside the folder reached, so
// a link planted or swapped in anywhere on the way cannot send the write elsewhere. A link at the
// file's own name is refused.
Result<void> write_below_root(std::string_view environment_id, const fs::path& relative, std::string_view contents,
                              const std::string& shown) {
  auto folder = create_folder(environment_id, relative.parent_path());
  if (!folder) return fail(folder.error());
  const FolderWriter writer(std::move(*folder));
  if (auto written = writer.write(relative.filename().native(), contents, {.link_at_name = LinkAtName::Refuse});
      !written)
    return fail(fmt::format("write {}: {}", shown, written.error()));
  return {};
}

}  // namespace

Json WorkspaceRootPaths::to_json() const {
  return Json{{"rootPath", root_path},
              {"browserProfilePath", browser_profile_path},
              {"downloadsPath", downloads_path},
              {"filesPath", files_path}};
}

Json WorkspaceFileEntry::to_json() const {
  return Json{{"relativePath", relative_path}, {"size", size}, {"modifiedMs", modified_ms}};
}

Json WorkspaceFileWrite::to_json() const {
  return Json{{"path", path}, {"relativePath", relative_path}, {"bytes", bytes}};
}

Result<WorkspaceRootPaths> create_workspace_root(std::string_view environment_id) {
  auto root = check_environment_id(environment_id);
  if (!root) return fail(root.error());
  // An empty second argument makes the root itself. The first failure ends the call, and folders
  // made before it remain.
  if (auto created = create_folder(environment_id, {}); !created) return fail(created.error());
  for (auto sub : k_workspace_subfolders)
    if (auto created = create_folder(environment_id, sub); !created) return fail(created.error());
  return WorkspaceRootPaths{path_text(*root), path_text(*root / "browser"), path_text(*root / "downloads"),
                            path_text(*root / "files")};
}

Result<void> write_workspace_meta(std::string_view environment_id, std::string_view json) {
  auto root = check_environment_id(environment_id);
  if (!root) return fail(root.error());
  // The name has no parent part, so only the root folder is reached, and made if absent. The text
  // is stored as given, without parsing.
  return write_below_root(environment_id, "environment.json", json, path_text(*root / "environment.json"));
}

Result<void> delete_workspace_root(std::string_view environment_id) {
  auto root = check_environment_id(environment_id);
  if (!root) return fail(root.error());
  // Must come before the guard, which resolves the path and would fail on a missing one; deleting
  // an absent workspace counts as done.
  if (!examinable(*root)) return {};
  if (auto guard = ensure_under_environments_root(*root); !guard) return guard;
  return remove_tree(*root);
}

Result<void> reset_workspace_profile(std::string_view environment_id, bool delete_files) {
  auto root = check_environment_id(environment_id);
  if (!root) return fail(root.error());
  if (!examinable(*root)) return {};
  if (auto guard = ensure_under_environments_root(*root); !guard) return guard;
  std::vector<std::string_view> folders = {"browser", "runtime"};
  if (delete_files) folders.insert(folders.end(), {"files", "downloads"});
  // Each folder is removed and made again before the next is touched, so a failure leaves later
  // ones as they were. A folder that was absent is simply made.
  for (auto name : folders) {
    const fs::path folder = *root / name;
    if (examinable(folder)) {
      // The root passed the guard already, but a sub-folder may itself be a link leading
      // elsewhere.
      if (auto guard = ensure_under_environments_root(folder); !guard) return guard;
      if (auto removed = remove_tree(folder); !removed) return removed;
    }
    if (auto created = create_folder(environment_id, name); !created) return fail(created.error());
  }
  return {};
}

Result<std::uint64_t> workspace_dir_size(std::string_view environment_id) {
  auto root = check_environment_id(environment_id);
  if (!root) return fail(root.error());
  struct stat info {};
  // A missing workspace has size 0, and a root that is a link or a plain file counts with its own
  // size instead of being walked.
  if (::lstat(root->c_str(), &info) != 0) return std::uint64_t{0};
  if (!S_ISDIR(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
  return tree_size(*root);
}

Result<std::vector<WorkspaceFileEntry>> list_workspace_files(std::string_view environment_id,
                                                             std::optional<std::string> sub) {
  auto root = check_environment_id(environment_id);
  if (!root) return fail(root.error());
  std::vector<WorkspaceFileEntry> rows;
  const std::string_view trimmed = sub ? trim_ascii(*sub) : std::string_view{};
  if (!trimmed.empty()) {
    auto start = resolve_workspace_path(environment_id, trimmed, WorkspacePathMode::Read);
    if (!start) return fail(start.error());
    if (auto walked = walk_start(environment_id, start->relative, start->relative, rows); !walked)
      return fail(walked.error());
  } else {
    // Both walks fill the same rows, so the cap is shared: 400 entries under files leave none for
    // downloads.
    for (const char* base : {"files", "downloads"})
      if (auto walked = walk_start(environment_id, base, base, rows); !walked) return fail(walked.error());
  }
  return rows;
}

Result<WorkspaceFileWrite> write_workspace_file(std::string_view environment_id, std::string_view relative_path,
                                                std::string_view contents) {
  if (contents.size() > k_max_write_bytes) return fail("workspace write exceeds the 8 MB cap");
  auto target = resolve_workspace_path(environment_id, relative_path, WorkspacePathMode::Write);
  if (!target) return fail(target.error());
  // An empty path and "files" both resolve to the files folder itself, which cannot be written as
  // a file.
  if (target->relative == "files") return fail("a workspace file needs a file name");
  const std::string shown = path_text(target->absolute);
  if (auto written = write_below_root(environment_id, target->relative, contents, shown); !written)
    return fail(written.error());
  return WorkspaceFileWrite{shown, target->relative, contents.size()};
}

Result<FileReadReply> read_workspace_file(std::string_view environment_id, std::string_view relative_path,
                                          std::optional<std::uint64_t> max_bytes) {
  auto target = resolve_workspace_path(environment_id, relative_path, WorkspacePathMode::Read);
  if (!target) return fail(target.error());
  const std::string shown = path_text(target->absolute);
  const std::string not_a_file = fmt::format("{} is not a file", shown);
  const fs::path relative(target->relative);
  // Only the parent is reached here. For "files/a/x.txt" that is files/a, and the last name is
  // opened from its descriptor.
  auto folder = reach_workspace_folder(environment_id, relative.parent_path(), MissingFolders::Tolerate);
  if (!folder) return fail("read " + folder.error());
  // A folder missing on the way is the file missing: the message names the file asked for.
  if (!folder->valid()) return fail(fmt::format("read {}: {}", shown, errno_text(ENOENT)));
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting. O_NOFOLLOW makes a link at
  // the last name fail with ELOOP, reported as not being a file.
  FileDescriptor file(
      ::openat(folder->get(), relative.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ELOOP) return fail(not_a_file);
    return fail(fmt::format("read {}: {}", shown, errno_text(errno)));
  }
  return read_opened_file(file, shown, read_cap(max_bytes), not_a_file);
}

Result<void> open_workspace_folder(std::string_view environment_id, std::optional<std::string> sub,
                                   platform::ShellDialogs& dialogs) {
  auto root = check_environment_id(environment_id);
  if (!root) return fail(root.error());
  fs::path below;
  const std::string_view trimmed = sub ? trim_ascii(*sub) : std::string_view{};
  if (!trimmed.empty()) {
    // Matched first and by exact case, since the resolver would put "browser" below files.
    // "Browser" therefore ends up as files/Browser.
    const bool named = std::find(std::begin(k_workspace_subfolders), std::end(k_workspace_subfolders), trimmed) !=
                       std::end(k_workspace_subfolders);
    if (named) {
      below = trimmed;
    } else {
      auto resolved = resolve_workspace_path(environment_id, trimmed, WorkspacePathMode::Read);
      if (!resolved) return fail(resolved.error());
      below = resolved->relative;
    }
  }
  const fs::path folder = below.empty() ? *root : *root / below;
  // The folder shown is the one inside the workspace, not what a link there points at.
  auto reached = reach_workspace_folder(environment_id, below, MissingFolders::Tolerate);
  if (!reached) return fail("read " + reached.error());
  if (!reached->valid()) return fail(fmt::format("folder does not exist: {}", path_text(folder)));
  if (auto opened = dialogs.open_folder(path_text(folder)); !opened) return fail("explorer: " + opened.error());
  return {};
}

}  // namespace halyx
