#pragma once
// Names the calling thread. Linux keeps at most 15 characters of a thread's name, so a longer name
// is cut for the kernel while logs keep the full one (`current_thread_name`).

#include <string>
#include <string_view>

namespace halyx {

void set_current_thread_name(std::string_view name);
// The full name given to `set_current_thread_name` on this thread, or "" when none was.
const std::string& current_thread_name();

}  // namespace halyx
