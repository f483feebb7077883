/*
 * Walks from a base folder to a nested one while holding a descriptor for the current level, and
 * opens each next component relative to it. `private_folder_below` adds a permission check on the
 * folder the walk ends at. Failures carry the path reached so far, and `folder_failure_reason` can
 * strip that path again.
 */
#include "common/no_follow_folders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>

#include "common/posix_io.h"
#include "common/utf8_text.h"

namespace halyx {
namespace fs = std::filesystem;

std::string no_follow_error_text(int error) {
  return error == ELOOP ? "refusing to follow a link" : errno_text(error);
}

std::string folder_failure_reason(const std::string& error) {
  // The last separator is used because the path itself may contain ": ".
  const std::size_t cut = error.rfind(": ");
  return cut == std::string::npos ? error : error.substr(cut + 2);
}

namespace {

// O_DIRECTORY reports a link as "not a directory"; name the link instead.
int refusal_of(int at, const char* name, int error) {
  struct stat info {};
  // The error arrives as a copy, so a failing fstatat that overwrites errno cannot change what is
  // returned.
  if ((error == ENOTDIR || error == ELOOP) && ::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode))
    return ELOOP;
  return error;
}

}  // namespace

Result<FileDescriptor> open_folder_below(const fs::path& base, const fs::path& relative, MissingFolders missing) {
  constexpr int k_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  fs::path reached = base;
  const auto failed = [&](int error) -> Result<FileDescriptor> {
    // Absence is a success with an empty descriptor, so callers must test `valid()`. A link has
    // already become ELOOP and still fails.
    if (missing == MissingFolders::Tolerate && (error == ENOENT || error == ENOTDIR)) return FileDescriptor();
    return fail(fmt::format("{}: {}", path_text(reached), no_follow_error_text(error)));
  };
  FileDescriptor folder(::open(base.c_str(), k_flags));
  if (!folder.valid()) return failed(refusal_of(AT_FDCWD, base.c_str(), errno));
  for (const auto& part : relative) {
    const std::string& name = part.native();
    if (name.empty() || name == ".") continue;
    reached /= part;
    // A ".." would climb out of the base and "/" would restart at the root, so both are refused
    // before anything is made or opened for them.
    if (name == ".." || name == "/") return fail(fmt::format("{}: {}", path_text(reached), errno_text(EACCES)));
    // EEXIST is accepted because the open below decides whether the existing entry is a real
    // folder.
    if (missing == MissingFolders::Create && ::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST)
      return failed(errno);
    FileDescriptor next(::openat(folder.get(), name.c_str(), k_flags));
    if (!next.valid()) return failed(refusal_of(folder.get(), name.c_str(), errno));
    // Closes the parent, which is no longer needed once the child is open.
    folder = std::move(next);
  }
  return folder;
}

Result<FileDescriptor> private_folder_below(const fs::path& base, const fs::path& relative) {
  auto folder = open_folder_below(base, relative, MissingFolders::Create);
  if (!folder) return folder;
  struct stat info {};
  // Mode 0755 leaves 0055 under the mask and is narrowed, while 0700 leaves 0 and is untouched.
  // Working on the descriptor keeps both calls on the folder that was opened.
  if (::fstat(folder->get(), &info) != 0 || ((info.st_mode & 0077) != 0 && ::fchmod(folder->get(), 0700) != 0))
    return fail(fmt::format("{}: {}", path_text(base / relative), errno_text(errno)));
  return folder;
}

}  // namespace halyx
