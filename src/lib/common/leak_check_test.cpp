// A leak on purpose: scripts/test runs it in the sanitizer build and requires LeakSanitizer to
// fail it, which shows the leak check is on. Disabled in every ordinary run.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace halyx {
namespace {

TEST(LeakCheck, DISABLED_LosesOneBlock) {
  char* block = std::make_unique<char[]>(64).release();
  std::memset(block, 'x', 64);
  EXPECT_EQ(block[63], 'x');
  block = nullptr;  // the last pointer to it gone
}

}  // namespace
}  // namespace halyx
