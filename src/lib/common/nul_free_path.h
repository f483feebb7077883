#pragma once
// A path text with a NUL byte names one file to the system (cut at the NUL) and another to every
// check and reply that reads the whole text, so path-taking commands refuse it first.

#include <string_view>

#include "common/result.h"

namespace halyx {

// Fails with "refusing a path holding a NUL character: {path}", the NUL shown as "\0".
Result<void> refuse_nul_in_path(std::string_view path);

}  // namespace halyx
