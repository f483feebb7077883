/*
 * Sets variables in this process's environment, records their names and filters those names out of
 * an environment list. The record is one list for the whole process, guarded by a mutex; the
 * filter works on a copy, so the lock is not held while it runs.
 */
#include "common/child_environment.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace halyx {
namespace {

std::mutex& names_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& names() {
  static std::vector<std::string> set;
  return set;
}

std::vector<std::string> webkit_helper_variables() {
  const std::lock_guard guard(names_lock());
  return names();
}

}  // namespace

void set_for_webkit_helpers(const std::string& name, const std::string& value) {
  // When setenv fails the name is not recorded, so an inherited variable of that name is still
  // passed on.
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) return;
  const std::lock_guard guard(names_lock());
  if (std::find(names().begin(), names().end(), name) == names().end()) names().push_back(name);
}

std::vector<std::string> environment_for_launch(char* const* environment) {
  const auto own = webkit_helper_variables();
  std::vector<std::string> kept;
  for (char* const* entry = environment; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // Without a '=' find gives npos and the whole entry is taken as the name.
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(own.begin(), own.end(), name) == own.end()) kept.emplace_back(text);
  }
  return kept;
}

}  // namespace halyx
