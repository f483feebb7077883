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

std::uint64_t read_cap(std::optional<std::uint64_t> max_bytes) {
  return max_bytes ? std::min(*max_bytes, k_max_read_cap) : k_default_read_cap;
}

OrderedJson FileReadReply::to_json() const {
  OrderedJson reply = OrderedJson::object();
  reply["path"] = path;
  reply["bytes"] = bytes;
  reply["truncated"] = truncated;
  reply["text"] = text;
  return reply;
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
  return read_opened_file(file, shown_path, cap, not_a_file_message);
}

Result<FileReadReply> read_opened_file(const FileDescriptor& file, const std::string& shown_path, std::uint64_t cap,
                                       const std::string& not_a_file_message) {
  // The file that was opened is the one described, even if the name changed meanwhile.
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(fmt::format("read {}: {}", shown_path, errno_text(errno)));
  if (!S_ISREG(info.st_mode)) return fail(not_a_file_message);
  // One byte past the cap tells a file that grew, or reports less than it holds, from one that fits.
  auto data = read_capped(file.get(), static_cast<std::size_t>(cap) + 1);
  if (!data) return fail(fmt::format("read {}: {}", shown_path, data.error()));
  const auto size = std::max<std::uint64_t>(static_cast<std::uint64_t>(info.st_size), data->size());
  if (data->size() > cap) data->resize(static_cast<std::size_t>(cap));
  return FileReadReply{shown_path, size, size > cap, lossy_utf8(*data)};
}

}  // namespace halyx
