#pragma once
// Variables the shell puts in its own environment only for WebKit's helper processes (which
// inherit it and offer no other way in). Programs the shell starts for the user get the
// environment without them. Set before any thread starts: setenv is not safe beside readers.

#include <string>
#include <string_view>
#include <vector>

namespace halyx {

// Sets `name` for WebKit's helpers and remembers it as the shell's own.
void set_for_webkit_helpers(const std::string& name, const std::string& value);

// `environment` (a NULL-ended "NAME=value" list, as `environ`) without the shell's own variables.
std::vector<std::string> environment_for_launch(char* const* environment);

}  // namespace halyx
