/*
 * Checks that the command table and the bound bodies agree, and that a table command left without
 * a body is answered with an error through a real core on the simulated platform. Both tests take
 * their exceptions from one set, so a name listed there is checked from both sides.
 */
#include "app/shell_core.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/command_table.h"
#include "platform/sim/sim_platform.h"
#include "testing/answer_box.h"
#include "testing/event_recorder.h"

namespace halyx {
namespace {

// Table commands without a body in this build; each one answers as an unknown name does.
const std::set<std::string, std::less<>> k_intentionally_unbound = {};

TEST(ShellCore, EveryTableCommandHasABodyOrIsIntentionallyUnbound) {
  CommandRegistry registry;
  bind_all_commands(registry);
  std::set<std::string> unbound;
  for (const auto& entry : command_table())
    if (!registry.find(entry.name)) unbound.emplace(entry.name);
  // Equality works both ways: a table command that lost its body fails here, and so does a listed
  // name that has gained one.
  EXPECT_EQ(unbound, std::set<std::string>(k_intentionally_unbound.begin(), k_intentionally_unbound.end()));
}

TEST(ShellCore, AnUnboundCommandAnswersCommandNotFound) {
  testing::EventRecorder events;
  FixedHostWindow window;
  platform::sim::SimPlatform platform;
  const AppContext context = build_app_context();
  auto core = ShellCore::create({"", events, window, platform, context});
  ASSERT_TRUE(core.has_value()) << core.error();
  for (const auto& name : k_intentionally_unbound) {
    testing::AnswerBox box;
    auto slot = box.slot();
    EXPECT_TRUE((*core)->router().route(Json{{"cmd", name}, {"args", Json::object()}}.dump(), {"main", true}, slot));
    const auto outcome = box.wait();
    // The outer value tells that an answer arrived, the inner one whether it was a success.
    ASSERT_TRUE(outcome.has_value()) << name;
    ASSERT_FALSE(outcome->has_value()) << name;
    EXPECT_EQ(outcome->error(), "Command " + name + " not found");
  }
}

}  // namespace
}  // namespace halyx
