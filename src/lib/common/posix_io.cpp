#include "common/posix_io.h"

#include <unistd.h>

#include <algorithm>
#include <array>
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
    contents.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

Result<std::string> read_capped(int fd, std::size_t cap) {
  std::string data;
  std::array<char, 65536> buffer;
  while (data.size() < cap) {
    const ssize_t got = ::read(fd, buffer.data(), std::min(buffer.size(), cap - data.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (got == 0) break;
    data.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return data;
}

}  // namespace halyx
