#pragma once
// Small POSIX helpers shared by the file commands.

#include <string>
#include <string_view>

#include "common/result.h"

namespace halyx {

// The system's text for an errno value ("No such file or directory").
std::string errno_text(int error);

// Writes all of `contents`, retrying interrupted writes; fails with the errno text.
Result<void> write_all(int fd, std::string_view contents);

}  // namespace halyx
