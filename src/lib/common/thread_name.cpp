/*
 * Keeps the full name in a thread-local string and gives pthread a shortened copy, because
 * `pthread_setname_np` rejects a name that is too long instead of cutting it.
 */
#include "common/thread_name.h"

#include <pthread.h>

namespace halyx {
namespace {
thread_local std::string t_name;
constexpr std::size_t k_kernel_name_limit = 15;
}  // namespace

void set_current_thread_name(std::string_view name) {
  t_name = std::string(name);
  const std::string kernel_name = t_name.substr(0, k_kernel_name_limit);
  pthread_setname_np(pthread_self(), kernel_name.c_str());
}

const std::string& current_thread_name() {
  return t_name;
}

}  // namespace halyx
