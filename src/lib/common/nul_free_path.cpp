/*
 * Accepts a path text without NUL bytes, and otherwise builds an error that spells each one out
 * visibly.
 */
#include "common/nul_free_path.h"

#include <string>

namespace halyx {

Result<void> refuse_nul_in_path(std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return {};
  std::string shown;
  for (char c : path) {
    if (c == '\0')
      shown += "\\0";
    else
      shown += c;
  }
  return fail("refusing a path holding a NUL character: " + shown);
}

}  // namespace halyx
