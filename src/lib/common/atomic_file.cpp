#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <string>

#include "common/file_descriptor.h"
#include "common/posix_io.h"
#include "common/secure_random.h"

namespace halyx {
namespace {

constexpr int k_name_attempts = 100;

// A new temporary file beside `path`, created exclusively and never through a link.
Result<std::pair<FileDescriptor, std::filesystem::path>> create_temporary(const std::filesystem::path& folder,
                                                                          const std::filesystem::path& path,
                                                                          unsigned mode) {
  static constexpr std::string_view k_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < k_name_attempts; ++attempt) {
    auto random = secure_random_bytes(6);
    if (!random) return fail(random.error());
    std::string suffix;
    for (auto byte : *random) suffix.push_back(k_letters[byte % k_letters.size()]);
    const std::filesystem::path temp =
        folder / fmt::format(".{}{}{}", path.filename().native(), k_atomic_temp_mark, suffix);
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.valid()) return std::pair{std::move(fd), temp};
    if (errno != EEXIST) return fail(errno_text(errno));
  }
  return fail(errno_text(EEXIST));
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text,
                                   std::optional<unsigned> mode, const std::function<void()>& midway) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  // Created with the final mode at once, so the text is never readable by others even briefly.
  auto created = create_temporary(folder, path, mode.value_or(0666));
  if (!created) return fail(created.error());
  auto& [fd, temp] = *created;
  auto finish = [&]() -> Result<void> {
    if (mode && ::fchmod(fd.get(), *mode) != 0) return fail(errno_text(errno));
    const std::size_t half = text.size() / 2;
    if (auto written = write_all(fd.get(), text.substr(0, half)); !written) return written;
    if (midway) midway();
    if (auto written = write_all(fd.get(), text.substr(half)); !written) return written;
    if (::fsync(fd.get()) != 0) return fail(errno_text(errno));
    if (::close(fd.release()) != 0) return fail(errno_text(errno));
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno_text(errno));
    return {};
  };
  if (auto done = finish(); !done) {
    ::unlink(temp.c_str());
    return done;
  }
  // The rename itself must reach the disk too, or a crash could bring the old name back empty.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
  return {};
}

}  // namespace halyx
