/*
 * Reads both names inside a new thread, since they belong to the thread that set them: the full
 * name keeps its 19 characters, the kernel's copy the first 15.
 */
#include "common/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace halyx {
namespace {

TEST(ThreadName, KeepsTheFullNameAndCutsTheKernelOne) {
  std::string kernel;
  std::string full;
  std::thread([&] {
    set_current_thread_name("agent-bridge-accept");
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    kernel = buffer;
    full = current_thread_name();
  }).join();
  EXPECT_EQ(kernel, "agent-bridge-ac");
  EXPECT_EQ(full, "agent-bridge-accept");
}

}  // namespace
}  // namespace halyx
