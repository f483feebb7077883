/*
 * Tests the built application context: its window icon, the override of the maker origin for test
 * runs, and the effect of that origin on native_fetch_head. The override tests call
 * apply_test_maker_origin directly and inspect the context. The fetch tests pass such a context to
 * a real ShellCore on a simulated platform and route a JSON command through it, with a scripted
 * loopback server standing in as the maker.
 */
#include "app/app_context.h"

#include <gtest/gtest.h>

#include <string>

#include "app/shell_core.h"
#include "platform/sim/sim_platform.h"
#include "testing/answer_box.h"
#include "testing/event_recorder.h"
#include "testing/scripted_http_server.h"

namespace halyx {
namespace {

TEST(AppContextWindow, CarriesThe32By32IconWithOpaquePixels) {
  const AppContext context = build_app_context();
  // 32 x 32 pixels of 4 bytes each make 4096 bytes.
  ASSERT_EQ(context.window.icon_rgba.size(), 4096u);
  std::size_t opaque = 0;
  // Alpha is the fourth byte of each pixel, so the loop starts at 3 and steps by 4, counting fully
  // opaque ones among 1024 pixels.
  for (std::size_t i = 3; i < context.window.icon_rgba.size(); i += 4) opaque += context.window.icon_rgba[i] == 0xff;
  // A rounded square: most pixels opaque, the corners clear.
  EXPECT_GT(opaque, 800u);
  EXPECT_EQ(context.window.icon_rgba[3], 0u);
}

TEST(TestMakerOrigin, TakesOnlyALoopbackOriginWithAPort) {
  const std::string refusal = "HALYX_TEST_MAKER_ORIGIN must be http://127.0.0.1:{port}/";
  // Ports 0 and 70000 fit the one-to-five-digit pattern and are refused only by the range check;
  // the other entries fail the pattern itself.
  for (const char* bad :
       {"http://127.0.0.1:0/", "http://127.0.0.1:70000/", "http://127.0.0.1:8080", "https://127.0.0.1:8080/",
        "http://localhost:8080/", "http://127.0.0.1:8080/x/", "http://127.0.0.1:/", "http://evil.example/"}) {
    // A fresh context for each entry keeps one case from hiding a change made by another. A
    // refused value must leave the origin as built, even with the empty-when-unset flag on.
    AppContext context = build_app_context();
    auto applied = apply_test_maker_origin(context, bad, true);
    ASSERT_FALSE(applied) << bad;
    EXPECT_EQ(applied.error(), refusal);
    EXPECT_EQ(context.maker_origin, k_maker_origin) << bad;
  }
  AppContext context = build_app_context();
  ASSERT_TRUE(apply_test_maker_origin(context, "http://127.0.0.1:4567/", true));
  EXPECT_EQ(context.maker_origin, "http://127.0.0.1:4567/");
  EXPECT_EQ(context.updater.endpoint, "http://127.0.0.1:4567/Installers/halyx-latest.json");
  EXPECT_EQ(context.updater.loopback_origin, "http://127.0.0.1:4567");
}

TEST(TestMakerOrigin, UnsetKeepsTheBuiltOriginOrEmptiesItUnderAutomation) {
  AppContext kept = build_app_context();
  ASSERT_TRUE(apply_test_maker_origin(kept, nullptr, false));
  EXPECT_EQ(kept.maker_origin, k_maker_origin);
  // An empty string counts as unset just like a null pointer, so here the flag decides the result.
  AppContext emptied = build_app_context();
  ASSERT_TRUE(apply_test_maker_origin(emptied, "", true));
  EXPECT_EQ(emptied.maker_origin, "");
}

// native_fetch_head follows the run's maker origin: the loopback server in a test, none when empty.
class MakerHead : public ::testing::Test {
 protected:
  // Builds a new core for each call, so every request sees exactly the context passed in. The
  // answer arrives through the box's slot, and the wait comes before the core goes out of scope.
  CallOutcome head(const AppContext& context, const std::string& url) {
    auto core = ShellCore::create({"", events, window, platform, context});
    EXPECT_TRUE(core.has_value());
    testing::AnswerBox box;
    auto slot = box.slot();
    (*core)->router().route(Json{{"cmd", "native_fetch_head"}, {"args", {{"url", url}}}}.dump(), {"main", true}, slot);
    auto outcome = box.wait();
    EXPECT_TRUE(outcome.has_value());
    return *outcome;
  }
  // Fixture members outlive the core, which is local to each head call.
  testing::EventRecorder events;
  FixedHostWindow window;
  platform::sim::SimPlatform platform;
};

TEST_F(MakerHead, AsksTheLoopbackMakerAndRefusesWhenThereIsNone) {
  testing::ScriptedHttpServer server([](const std::string&, testing::ScriptedConnection& connection) {
    connection.send(testing::http_answer(200, "", "Last-Modified: Tue, 02 Jun 2026 08:00:00 GMT\r\n"));
  });
  AppContext context = build_app_context();
  ASSERT_TRUE(apply_test_maker_origin(context, server.url("/").c_str(), true));
  auto answered = head(context, server.url("/Installers/corvanthe-halyx-latest.exe?ts=1"));
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(answered->json()["status"], 200);
  // The server sends the name as "Last-Modified"; the command's answer lists it in lower case.
  EXPECT_EQ(answered->json()["headers"]["last-modified"], "Tue, 02 Jun 2026 08:00:00 GMT");

  // The origin as built is foreign once the context points at the loopback server, so the override
  // replaces the accepted host instead of adding one.
  auto foreign = head(context, "https://corvanthe.ai/Installers/corvanthe-halyx-latest.exe");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "native_fetch_head only accepts " + server.url("/") + " URLs");

  AppContext none = build_app_context();
  ASSERT_TRUE(apply_test_maker_origin(none, nullptr, true));
  // The server is still running, so the refusal comes from the empty origin and not from a failed
  // connection.
  auto refused = head(none, server.url("/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "native_fetch_head has no update host in this run");
}

}  // namespace
}  // namespace halyx
