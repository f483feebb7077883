#include "common/posix_io.h"

#include <unistd.h>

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

}  // namespace halyx
