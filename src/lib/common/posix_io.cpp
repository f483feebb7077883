/*
 * Loops over read and write until the work is done, since either call may move fewer bytes than
 * asked.
 */
#include "common/posix_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace halyx {

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

Result<void> write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t put = ::write(fd, contents.data(), contents.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    // After a short write, only the bytes taken are dropped and the rest goes round again.
    contents.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

Result<std::string> read_capped(int fd, std::uint64_t limit) {
  constexpr std::size_t k_chunk = 64 * 1024;
  std::string data;
  while (data.size() < limit) {
    const std::size_t have = data.size();
    // With a limit of 100000, the first request is for 65536 bytes and the next for at most 34464.
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(limit - have, k_chunk));
    data.resize(have + room);
    const ssize_t got = ::read(fd, data.data() + have, room);
    if (got < 0) {
      // Removes the unfilled room first, or a retry would count it as data.
      data.resize(have);
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    data.resize(have + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return data;
}

}  // namespace halyx
