/*
 * Checks that a variable set for the helpers is visible in this process but filtered from the list
 * given to launched programs.
 */
#include "common/child_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace halyx {
namespace {

TEST(ChildEnvironment, ProgramsTheShellStartsDoNotInheritWhatItSetForWebKit) {
  set_for_webkit_helpers("HALYX_TEST_HELPER_ONLY", "1");
  EXPECT_STREQ(std::getenv("HALYX_TEST_HELPER_ONLY"), "1");
  char entry_kept[] = "PATH=/usr/bin";
  char entry_own[] = "HALYX_TEST_HELPER_ONLY=1";
  // Starts with the recorded name but is another variable; it stays because whole names are
  // compared.
  char entry_prefix[] = "HALYX_TEST_HELPER_ONLY_NOT=2";
  char entry_bare[] = "HALYX_TEST_HELPER_ONLY";
  char* environment[] = {entry_kept, entry_own, entry_prefix, entry_bare, nullptr};
  EXPECT_EQ(environment_for_launch(environment),
            (std::vector<std::string>{"PATH=/usr/bin", "HALYX_TEST_HELPER_ONLY_NOT=2"}));
  ::unsetenv("HALYX_TEST_HELPER_ONLY");
}

}  // namespace
}  // namespace halyx
