#include "environment/host_file_bridge.h"
#include "common/posix_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/file_descriptor.h"
#include "common/folder_writer.h"
#include "common/nul_free_path.h"
#include "common/path_containment.h"
#include "common/utf8_text.h"

namespace halyx {
namespace fs = std::filesystem;

namespace {

Result<void> validate_host_path(std::string_view path) {
  if (auto clean = refuse_nul_in_path(path); !clean) return clean;
  const std::string_view trimmed = trim_ascii(path);
  if (trimmed.empty()) return fail("empty host path");
  if (path.find("..") != path.npos) return fail(fmt::format("refusing host path with traversal: {}", path));
  // A relative path would resolve against whatever the working folder happens to be.
  if (!fs::path(std::string(trimmed)).is_absolute()) return fail(fmt::format("refusing relative host path: {}", path));
  return {};
}

Result<void> write_in_place(int folder, const std::string& name, std::string_view contents) {
  FileDescriptor file(::openat(folder, name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return fail(errno_text(errno));
  if (auto written = write_all(file.get(), contents); !written) return written;
  if (::fsync(file.get()) != 0) return fail(errno_text(errno));
  return {};
}

}  // namespace

std::string normalize_host_path(std::string_view path) {
  std::string out(trim_ascii(path));
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return fs::path(out).lexically_normal().native();
}

Result<std::string> check_bridge_grant(std::string_view path, std::string_view grant_resource_id) {
  if (auto valid = validate_host_path(path); !valid) return fail(valid.error());
  if (auto valid = validate_host_path(grant_resource_id); !valid) return fail(valid.error());
  const std::string host(trim_ascii(path));
  const std::string granted(trim_ascii(grant_resource_id));
  const auto canonical_host = canonical_existing(host);
  const auto canonical_granted = canonical_existing(granted);
  const bool same = canonical_host && canonical_granted ? *canonical_host == *canonical_granted
                                                        : normalize_host_path(host) == normalize_host_path(granted);
  if (!same) return fail(fmt::format("environment_bridge_denied: {} is not the granted resource ({})", host, granted));
  return host;
}

Result<FileReadReply> bridge_read_host_file(std::string_view path, std::string_view grant_resource_id,
                                            std::optional<std::uint64_t> max_bytes) {
  auto host = check_bridge_grant(path, grant_resource_id);
  if (!host) return fail(host.error());
  return read_regular_file(*host, *host, read_cap(max_bytes),
                           fmt::format("environment_bridge_denied: {} is not a file", *host));
}

Result<std::string> bridge_write_host_file(std::string_view path, std::string_view grant_resource_id,
                                           std::string_view contents) {
  if (contents.size() > k_max_write_bytes) return fail("environment_bridge_denied: write exceeds the 8 MB bridge cap");
  auto host = check_bridge_grant(path, grant_resource_id);
  if (!host) return fail(host.error());
  const fs::path given(*host);
  // An existing file is replaced where it really lies (the path checked may reach it through a
  // link). Its folder is opened once, and the check and the write both go through that descriptor.
  const fs::path target = canonical_existing(given).value_or(given);
  const std::string name = target.filename().native();
  FileDescriptor opened(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.valid())
    return fail(
        fmt::format("environment_bridge_denied: parent folder does not exist: {}", path_text(given.parent_path())));
  const FolderWriter folder(std::move(opened));
  AtomicWriteOptions options{.mode = std::nullopt, .stale = StaleTemporaries::Keep};  // the user's folder
  struct stat info {};
  Result<void> written;
  if (::fstatat(folder.descriptor(), name.c_str(), &info, 0) == 0) {
    if (!S_ISREG(info.st_mode)) return fail(fmt::format("write {}: not a regular file", *host));
    // A replacement keeps the file's mode; a file with several hard links is rewritten in place
    // so that every name still shows the same file.
    options.mode = info.st_mode & 07777;
    written =
        info.st_nlink > 1 ? write_in_place(folder.descriptor(), name, contents) : folder.write(name, contents, options);
  } else {
    written = folder.write(name, contents, options);
  }
  if (!written) return fail(fmt::format("write {}: {}", *host, written.error()));
  return *host;
}

}  // namespace halyx
