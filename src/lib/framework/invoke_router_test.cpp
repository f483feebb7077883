/*
 * Drives the router with real message texts over stub command bodies, and checks what comes back,
 * what reaches stderr and which bodies ran. Most tests go through the fixture's `call`, which
 * waits for the answer; the wrong-key tests call `route` themselves, because such a call gets
 * none. The last two tests leave the router aside and check the reply slot and the managed states
 * on their own.
 */
#include "framework/invoke_router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/core_plugins.h"
#include "testing/answer_box.h"
#include "testing/command_caller.h"

namespace halyx {
namespace {

using halyx::testing::AnswerBox;

// Twenty characters, as long as a generated key.
const std::string k_key = "0123456789abcdefghij";
const CallOrigin k_main{"main", true};

// Declaration order matters here: the dispatcher and the router keep references to the registry,
// the plugins and the caller's context, so those have to be declared above them.
class RouterTest : public ::testing::Test {
 protected:
  // Runs after the router is built. That works because plugins and bodies are looked up through
  // references at each call, not copied at construction.
  RouterTest() {
    add_core_plugins(plugins, window);
    registry.bind("list_native_windows", [this](const DecodedArgs&, CommandContext&) -> CallOutcome {
      ++list_calls;
      list_thread = std::this_thread::get_id();
      return CommandReply(Json::array());
    });
    registry.bind("focus_native_window", [this](const DecodedArgs&, CommandContext&) -> CallOutcome {
      ++focus_calls;
      return CommandReply(nullptr);
    });
    registry.bind("native_fetch_head", [this](const DecodedArgs& args, CommandContext&) -> CallOutcome {
      head_thread = std::this_thread::get_id();
      // Echoes the argument, so a test can see that decoding delivered it.
      return CommandReply(Json(args.text("url")));
    });
    registry.bind("tailor_read_bytes", [](const DecodedArgs&, CommandContext&) -> CallOutcome {
      return CommandReply::bytes({1, 2, 3});
    });
    // Throws to reach the catch in `run_command`, which puts the command's name before the text.
    registry.bind("agent_bridge_status",
                  [](const DecodedArgs&, CommandContext&) -> CallOutcome { throw std::runtime_error("boom"); });
  }

  // For messages the router answers, refusals included. A wrong key does not belong here: `route`
  // would return false and the expectation below would fail.
  CallOutcome call(const std::string& message, const CallOrigin& origin = k_main) {
    AnswerBox box;
    auto slot = box.slot();
    EXPECT_TRUE(router.route(message, origin, slot));
    auto outcome = box.wait();
    EXPECT_TRUE(outcome.has_value()) << message;
    return outcome.value_or(CallOutcome(fail("no answer")));
  }
  // Swaps the closing brace for a key member: {"cmd":"x"} becomes {"cmd":"x","key":"..."}. The
  // body must end in its brace and hold at least one member, or the comma makes it invalid JSON.
  std::string with_key(const std::string& body) {
    return body.substr(0, body.size() - 1) + R"(,"key":")" + k_key + "\"}";
  }

  FixedHostWindow window;
  testing::CommandCaller caller;
  CommandRegistry& registry = caller.registry();
  ManagedStates& states = caller.states();
  PluginRegistry plugins;
  Dispatcher dispatcher{registry, caller.context()};
  InvokeRouter router{k_key, Acl::main_window(), plugins, dispatcher, caller.context()};
  std::atomic<int> list_calls{0};
  std::atomic<int> focus_calls{0};
  std::thread::id list_thread;
  std::thread::id head_thread;
};

TEST_F(RouterTest, DropsAWrongKeyWithoutAnswerAndNamesNeitherKey) {
  AnswerBox box;
  auto slot = box.slot();
  ::testing::internal::CaptureStderr();
  const bool accepted = router.route(R"({"cmd":"list_native_windows","key":"zzzzzzzzzzzzzzzzzzzz"})", k_main, slot);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(accepted);
  // The refused slot is still the test's to close. Letting it go out of scope open would answer
  // "call dropped", so it is abandoned first.
  EXPECT_TRUE(slot.is_open());
  slot.abandon();
  EXPECT_FALSE(box.answered());
  EXPECT_EQ(list_calls, 0);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_NE(err.find("invoke key mismatch"), std::string::npos);
  EXPECT_EQ(err.find(k_key), std::string::npos);
  EXPECT_EQ(err.find("zzzzzzzzzzzzzzzzzzzz"), std::string::npos);
}

TEST_F(RouterTest, PrintsAWrongKeyCallsNameEscapedOnOneLine) {
  // The left side is JSON source: parsing turns its \n into a real line break. The right side is
  // what stderr must show, the same character written as an escape again, so a name cannot start a
  // line of its own.
  const std::pair<std::string, std::string> cases[] = {
      {R"(plugin:window|title)", "plugin:window|title"},
      {R"(x\nhalyx-shell: forged)", R"(x\nhalyx-shell: forged)"},
      {R"(a\r\u0000\u001b[2J\tb)", R"(a\r\u0000\u001b[2J\tb)"},
  };
  for (const auto& [name, printed] : cases) {
    AnswerBox box;
    auto slot = box.slot();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(router.route(R"({"cmd":")" + name + R"(","key":"zzzzzzzzzzzzzzzzzzzz"})", k_main, slot));
    const std::string err = ::testing::internal::GetCapturedStderr();
    slot.abandon();
    EXPECT_EQ(err, "halyx-shell: dropped IPC call to " + printed + ": invoke key mismatch\n") << name;
  }
}

// A flood of wrong-key posts: ten lines, then one a minute (on the platform's clock) with the
// count since the line before; refusals while no minute has passed write nothing.
TEST_F(RouterTest, LogsTheFirstTenWrongKeysThenOneLineAMinute) {
  auto& world = caller.platform().desktop();
  const std::string mismatch = R"({"cmd":"list_native_windows","key":"zzzzzzzzzzzzzzzzzzzz"})";
  const std::string each = "halyx-shell: dropped IPC call to list_native_windows: invoke key mismatch\n";
  // Posts that many wrong-key calls and returns all they wrote to stderr together.
  auto refuse = [&](int times) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < times; ++i) {
      AnswerBox box;
      auto slot = box.slot();
      EXPECT_FALSE(router.route(mismatch, k_main, slot));
      slot.abandon();
    }
    return ::testing::internal::GetCapturedStderr();
  };
  auto more = [](int count) {
    return "halyx-shell: dropped " + std::to_string(count) + " more IPC calls: invoke key mismatch\n";
  };
  // The clock moves first, then the refusals are posted. All steps share one router, so its counts
  // carry over from step to step.
  struct Step {
    std::int64_t advance_ms;
    int refusals;
    std::string lines;
  };
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += each;
  // The tenth line falls at 0 ms. The 2,000 refusals after it and the one at 59,999 ms stay
  // silent; the one at 60,000 ms ends the minute and counts itself, giving 2,000 + 1 + 1 = 2,002.
  // The next minute ends at 120,000 ms with 5 + 1 = 6. The silent second refusal of that step
  // joins the last one to make 2.
  const std::vector<Step> steps = {
      {0, 9, ten.substr(0, 9 * each.size())},
      {0, 1, each},
      {0, 2'000, ""},
      {59'999, 1, ""},
      {1, 1, more(2'002)},
      {30'000, 5, ""},
      {30'000, 2, more(6)},  // the first of the two ends the minute; the second waits for the next line
      {600'000, 1, more(2)},
  };
  for (const auto& step : steps) {
    world.advance(step.advance_ms);
    EXPECT_EQ(refuse(step.refusals), step.lines) << step.advance_ms << " " << step.refusals;
  }
  EXPECT_EQ(list_calls, 0);
}

TEST_F(RouterTest, RefusesAMessageNestedTooDeeplyAndKeepsServing) {
  for (const int levels : {129, 100'000}) {
    const std::string deep = std::string(levels, '[') + std::string(levels, ']');
    // No key is needed: parsing fails before the key is compared, so the call is still answered.
    const auto outcome = call(R"({"cmd":"list_native_windows","args":{"a":)" + deep + "}}");
    ASSERT_FALSE(outcome) << levels;
    EXPECT_EQ(outcome.error(), "message nested too deeply");
  }
  // The envelope and "args" add two levels of their own, so this array reaches 126 + 2 = 128 and
  // passes, while the smaller one above reaches 129 + 2 = 131.
  const std::string within = std::string(126, '[') + std::string(126, ']');
  // The array sits under a name the command does not declare, so it tests the parser alone and the
  // call still succeeds.
  const auto outcome = call(with_key(R"({"cmd":"native_fetch_head","args":{"url":"u","a":)" + within + "}}"));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->json(), "u");
  EXPECT_EQ(list_calls, 0);
}

TEST_F(RouterTest, AnswersTheRefusalTextsBeforeAnyBodyRuns) {
  struct Case {
    std::string message;
    std::string error;
  };
  // Each case stops at a different point. Names must match exactly, so other capitals or a
  // trailing space fail the permission check. The menu call is permitted but has no plugin, and
  // `tailor_unzip` is permitted but has no body bound here. The last case does enter its body,
  // which throws.
  const Case cases[] = {
      {"not json", "invalid IPC message: not JSON"},
      {with_key(R"({"cmd":"List_Native_Windows","args":{}})"), "Command List_Native_Windows not allowed by ACL"},
      {with_key(R"({"cmd":"list_native_windows ","args":{}})"), "Command list_native_windows  not allowed by ACL"},
      {with_key(R"({"cmd":"plugin:window|set_title","args":{"value":"x"}})"),
       "Command plugin:window|set_title not allowed by ACL"},
      {with_key(R"({"cmd":"plugin:shell|spawn","args":{}})"), "Command plugin:shell|spawn not allowed by ACL"},
      {with_key(R"({"cmd":"plugin:menu|new","args":{}})"), "plugin menu not found"},
      {with_key(R"({"cmd":"focus_native_window","args":{"hwnd":"42"}})"),
       "invalid args `hwnd` for command `focus_native_window`: invalid type: string \"42\", expected isize"},
      {with_key(R"({"cmd":"native_fetch_head","args":{"url":5}})"),
       "invalid args `url` for command `native_fetch_head`: invalid type: integer `5`, expected a string"},
      {with_key(R"({"cmd":"tailor_unzip","args":{"path":"a","destId":"b"}})"), "Command tailor_unzip not found"},
      {with_key(R"({"cmd":"agent_bridge_status","args":{}})"), "agent_bridge_status: boom"},
  };
  for (const auto& c : cases) {
    const auto outcome = call(c.message);
    ASSERT_FALSE(outcome) << c.message;
    EXPECT_EQ(outcome.error(), c.error);
  }
  // The call with "42" as text failed in decoding, so the bound body never ran.
  EXPECT_EQ(focus_calls, 0);
}

TEST_F(RouterTest, RefusesEveryCommandFromAPageThatIsNotOurs) {
  // The key is right and the main page may ask for the title; the origin's false flag alone brings
  // the refusal.
  const auto outcome = call(with_key(R"({"cmd":"plugin:window|title","args":{}})"), CallOrigin{"main", false});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Command plugin:window|title not allowed by ACL");
}

TEST_F(RouterTest, DispatchesInlineOnTheCallingThreadAndIgnoresExtraKeys) {
  const auto outcome = call(with_key(R"({"cmd":"list_native_windows","args":{"extra":1,"more":[true]}})"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->json(), Json::array());
  EXPECT_EQ(list_calls, 1);
  // Equal thread ids show that the body ran inside `route`, before it returned.
  EXPECT_EQ(list_thread, std::this_thread::get_id());
}

TEST_F(RouterTest, RunsTaskCommandsOnTheRuntime) {
  const auto outcome = call(with_key(R"({"cmd":"native_fetch_head","args":{"url":"https://x"}})"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->json(), "https://x");
  // The body ran on a runtime thread, and `call` waited for its answer before this read.
  EXPECT_NE(head_thread, std::this_thread::get_id());
}

TEST_F(RouterTest, ServesFrameworkCommandsAndBytePayloads) {
  // These two messages have no "args" at all, which parses as an empty object.
  auto title = call(with_key(R"({"cmd":"plugin:window|title"})"));
  ASSERT_TRUE(title);
  EXPECT_EQ(title->json(), "Corvanthe Halyx");
  auto version = call(with_key(R"({"cmd":"plugin:app|version"})"));
  ASSERT_TRUE(version);
  // The application's version, not `k_framework_version`.
  EXPECT_EQ(version->json(), "0.8.8");
  auto bytes = call(with_key(R"({"cmd":"tailor_read_bytes","args":{"path":"/x"}})"));
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(bytes->is_bytes());
  EXPECT_EQ(bytes->byte_payload(), (Bytes{1, 2, 3}));
}

TEST_F(RouterTest, EventPluginEmitsThroughTheSink) {
  ASSERT_TRUE(call(with_key(R"({"cmd":"plugin:event|emit","args":{"event":"ping","payload":{"n":1}}})")));
  // The event has to be in the sink by the time the reply has arrived; nothing here waits for it.
  ASSERT_EQ(caller.events().events().size(), 1u);
  EXPECT_EQ(caller.events().events()[0].first, "ping");
  EXPECT_EQ(caller.events().events()[0].second, (Json{{"n", 1}}));
}

TEST(ReplySlot, AnswersExactlyOnce) {
  AnswerBox box;
  {
    // The first answer wins: the second `resolve` changes nothing, and neither does the destructor
    // at the end of this scope.
    auto slot = box.slot();
    slot.resolve(1);
    slot.resolve(2);
  }
  EXPECT_EQ(box.answers(), 1);
  EXPECT_EQ(box.wait()->value().json(), 1);

  // A slot destroyed unanswered answers with an error, so a forgotten call does not leave its
  // caller waiting.
  AnswerBox dropped;
  { auto slot = dropped.slot(); }
  ASSERT_TRUE(dropped.answered());
  EXPECT_EQ(dropped.wait()->error(), "call dropped");
}

// Its qualified name is part of the error text expected below, so renaming or moving it breaks
// that check.
struct SomeState {};

TEST(ManagedStates, RefusesASecondStateOfOneType) {
  ManagedStates states;
  ASSERT_TRUE(states.manage(std::make_shared<SomeState>()));
  auto again = states.manage(std::make_shared<SomeState>());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "state for type 'halyx::(anonymous namespace)::SomeState' is already being managed");
  // The refused second state leaves the first in place, and a type never managed is found as null.
  EXPECT_NE(states.find<SomeState>(), nullptr);
  EXPECT_EQ(states.find<int>(), nullptr);
}

}  // namespace
}  // namespace halyx
