#pragma once
// Small POSIX helpers shared by the file commands.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halyx {

// The system's text for an errno value ("No such file or directory").
std::string errno_text(int error);

// Writes all of `contents`, retrying interrupted writes; fails with the errno text.
Result<void> write_all(int fd, std::string_view contents);

// Reads until the end of the file or until `cap` bytes are held, retrying interrupted reads; the
// size the file reports plays no part. Callers that must tell "more than the cap" ask for one more.
Result<std::string> read_capped(int fd, std::size_t cap);

}  // namespace halyx
