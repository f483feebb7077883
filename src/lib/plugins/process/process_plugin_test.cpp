#include <gtest/gtest.h>

#include "plugins/plugins.h"
#include "testing/app_data_folder.h"
#include "testing/command_caller.h"

namespace halyx {
namespace {
using testing::CommandCaller;

// Runs exit and restart against the simulated platform, whose exit handler records the code
// instead of ending the test.
TEST(ProcessPlugin, ExitAndRestartEndThisProcessThroughThePlatform) {
  CommandCaller h;
  std::vector<int> ended;
  h.platform().sim_shell_facilities().set_exit_handler([&](int code) { ended.push_back(code); });
  auto process = make_process_plugin();
  ASSERT_TRUE(h.call(*process, "exit", {{"code", 3}}).has_value());
  ASSERT_TRUE(h.call(*process, "restart").has_value());
  EXPECT_FALSE(h.call(*process, "exit", {{"code", "3"}}).has_value());
  // Restart arrives at the handler as code 0. The text "3" is refused before the platform is
  // reached, so it adds no entry.
  EXPECT_EQ(ended, (std::vector<int>{3, 0}));
  const auto records = h.platform().sim_shell_facilities().records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, "exit");
  EXPECT_EQ(records[1].kind, "restart");
}

}  // namespace
}  // namespace halyx
