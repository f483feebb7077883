#include "common/atomic_file.h"

#include "common/file_descriptor.h"
#include "common/posix_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>
#include <string>

namespace halyx {
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text, unsigned mode,
                                   const std::function<void()>& midway) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  FileDescriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return fail(fmt::format("write {}: {}", path.string(), errno_text(errno)));
  auto discard = [&](std::string reason) -> Result<void> {
    ::unlink(temp.c_str());
    return fail(fmt::format("write {}: {}", path.string(), reason));
  };
  if (::fchmod(fd.get(), mode) != 0) return discard(errno_text(errno));
  const std::size_t half = text.size() / 2;
  if (auto written = write_all(fd.get(), text.substr(0, half)); !written) return discard(written.error());
  if (midway) midway();
  if (auto written = write_all(fd.get(), text.substr(half)); !written) return discard(written.error());
  if (::fsync(fd.get()) != 0) return discard(errno_text(errno));
  if (::close(fd.release()) != 0) return discard(errno_text(errno));
  if (::rename(temp.c_str(), path.c_str()) != 0) return discard(errno_text(errno));
  // The rename itself must reach the disk too, or a crash could bring the old name back empty.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

}  // namespace halyx
