/*
 * Replaces a file in one step. The text goes into a uniquely named hidden file beside the target,
 * is flushed to disk and then renamed over it, so a reader finds either the old content or the
 * new. A failure up to and including the rename removes the temporary file and leaves the target
 * as it was.
 */
#include "plugins/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>
#include <string>

namespace halyx {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

std::string errno_text() {
  return std::strerror(errno);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take fewer bytes than asked; dropping only those n keeps the rest for the next
    // round.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text, unsigned mode,
                                   const std::function<void()>& midway) {
  // Same folder as the target, because rename cannot cross file systems; a bare "a.json" gives
  // ".".
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  Fd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return fail(fmt::format("write {}: {}", path.string(), errno_text()));
  // The reason is built before this runs, so unlink cannot overwrite the errno it reports.
  auto discard = [&](std::string reason) -> Result<void> {
    ::unlink(temp.c_str());
    return fail(fmt::format("write {}: {}", path.string(), reason));
  };
  if (::fchmod(fd.get(), mode) != 0) return discard(errno_text());
  const std::size_t half = text.size() / 2;
  if (!write_all(fd.get(), text.substr(0, half))) return discard(errno_text());
  if (midway) midway();
  if (!write_all(fd.get(), text.substr(half))) return discard(errno_text());
  if (::fsync(fd.get()) != 0) return discard(errno_text());
  // release() comes first so that the destructor does not close the descriptor again.
  if (::close(fd.release()) != 0) return discard(errno_text());
  if (::rename(temp.c_str(), path.c_str()) != 0) return discard(errno_text());
  // The rename itself must reach the disk too, or a crash could bring the old name back empty.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace halyx
