#pragma once
// Small POSIX helpers shared by the file commands.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halyx {

// The system's text for an errno value ("No such file or directory").
std::string errno_text(int error);

// Writes all of `contents`, retrying interrupted writes; fails with the errno text.
Result<void> write_all(int fd, std::string_view contents);

// Reads to the end of the file but never more than `limit` bytes, retrying interrupted reads;
// fails with the errno text. The size a file reports is not trusted: callers that must tell a file
// over a cap pass the cap plus one.
Result<std::string> read_capped(int fd, std::uint64_t limit);

}  // namespace halyx
