#include "environment/file_read_reply.h"
#include "common/posix_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/file_descriptor.h"
#include "common/utf8_text.h"

namespace halyx {

namespace {}  // namespace

std::uint64_t read_cap(std::optional<std::uint64_t> max_bytes) {
  return max_bytes ? std::min(*max_bytes, k_max_read_cap) : k_default_read_cap;
}

Json FileReadReply::to_json() const {
  return Json{{"path", path}, {"bytes", bytes}, {"truncated", truncated}, {"text", text}};
}

Result<FileReadReply> read_regular_file(const std::filesystem::path& open_path, const std::string& shown_path,
                                        std::uint64_t cap, const std::string& not_a_file_message) {
  struct stat info {};
  if (::lstat(open_path.c_str(), &info) != 0) return fail(fmt::format("read {}: {}", shown_path, errno_text(errno)));
  if (!S_ISREG(info.st_mode)) return fail(not_a_file_message);
  FileDescriptor file{::open(open_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (!file.valid()) {
    if (errno == ELOOP) return fail(not_a_file_message);
    return fail(fmt::format("read {}: {}", shown_path, errno_text(errno)));
  }
  // The file that was opened is the one described, even if the name changed meanwhile.
  if (::fstat(file.get(), &info) != 0) return fail(fmt::format("read {}: {}", shown_path, errno_text(errno)));
  if (!S_ISREG(info.st_mode)) return fail(not_a_file_message);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::uint64_t wanted = std::min(size, cap);
  auto data = read_capped(file.get(), wanted);
  if (!data) return fail(fmt::format("read {}: {}", shown_path, data.error()));
  return FileReadReply{shown_path, size, size > cap, lossy_utf8(*data)};
}

}  // namespace halyx
