/*
 * Checks the foreground procedure against a simulated desktop whose focus lock can refuse changes.
 * The tests call it directly instead of through a command, then read the recorded sleeps, Alt
 * taps, focus calls and journal entries. This pins not only the outcome but also the order and
 * number of steps taken to reach it.
 */
#include "desktop/foreground.h"

#include "testing/desktop_fixture.h"

namespace halyx::desktop {
namespace {

class ForegroundTest : public testing::DesktopFixture {
 protected:
  Result<void> bring(platform::WindowHandle window) {
    return bring_window_to_foreground(platform().windowing(), platform().input(), platform().clock(), window);
  }
};

// Window 1 starts in front, so the others have to be raised, and each stands for one state: 2 is
// ordinary, 3 is hidden and 4 is minimised.
constexpr const char* k_two_windows = R"({
  "windows": [
    {"hwnd": 1, "title": "Front", "process": "front.exe"},
    {"hwnd": 2, "title": "Back", "process": "back.exe"},
    {"hwnd": 3, "title": "Hidden", "visible": false},
    {"hwnd": 4, "title": "Minimised", "minimized": true}
  ],
  "foreground": 1
})";

TEST_F(ForegroundTest, HiddenWindowFailsBeforeAnyAttempt) {
  load(k_two_windows);
  auto result = bring(3);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Window is not visible");
  // No focus call and no sleep means the visibility check ran before the first attempt.
  EXPECT_EQ(desk().set_foreground_calls(), 0);
  EXPECT_TRUE(desk().sleeps().empty());
}

TEST_F(ForegroundTest, MinimisedWindowIsRestoredAndRaised) {
  load(k_two_windows);
  ASSERT_TRUE(bring(4));
  EXPECT_FALSE(desk().windowing().is_iconic(4));
  EXPECT_EQ(desk().windowing().foreground(), 4);
  // Restoring alone adds no wait; the single 180 ms belongs to the one attempt that followed.
  EXPECT_EQ(desk().sleeps(), (std::vector<std::int64_t>{180}));
}

TEST_F(ForegroundTest, AWindowInTheForegroundOwnerChainNeedsNoAttempt) {
  // 13 owns 12 owns 11 owns 10 (foreground): 11, 12 and 13 count; 14 is a fourth step away.
  load(R"({"windows": [
    {"hwnd": 10, "title": "d3", "owner": 11}, {"hwnd": 11, "title": "d2", "owner": 12},
    {"hwnd": 12, "title": "d1", "owner": 13}, {"hwnd": 13, "title": "top", "owner": 14},
    {"hwnd": 14, "title": "root"}], "foreground": 10})");
  for (platform::WindowHandle window : {10, 11, 12, 13}) {
    EXPECT_TRUE(is_in_foreground(platform().windowing(), window)) << window;
    ASSERT_TRUE(bring(window));
  }
  EXPECT_FALSE(is_in_foreground(platform().windowing(), 14));
  // `bring` succeeded four times without one focus call, so each of these windows was accepted by
  // the early check.
  EXPECT_EQ(desk().set_foreground_calls(), 0);
  EXPECT_EQ(desk().alt_taps(), 0);
}

TEST_F(ForegroundTest, AttemptsWaitsAndAltTapFollowTheFocusLock) {
  struct Case {
    const char* lock;
    bool succeeds;
    std::vector<std::int64_t> sleeps;
    int alt_taps;
    int attempts;
  };
  // Each attempt is followed by its wait, so the number of sleeps equals the number of attempts.
  // With "until_alt" the first attempt is refused, the tap lifts the lock, and the second succeeds
  // after 260 ms. With "always" there are three attempts but still one tap.
  const Case cases[] = {
      {"none", true, {180}, 0, 1},
      {"until_alt", true, {180, 260}, 1, 2},
      {"always", false, {180, 260, 260}, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lock);
    Json scenario = Json::parse(k_two_windows);
    scenario["focus_lock"] = c.lock;
    load(scenario);
    // The counters are read before the call and subtracted afterwards, so each case is judged on
    // its own steps whatever earlier cases left behind.
    const auto sleeps_before = desk().sleeps().size();
    const int taps_before = desk().alt_taps(), calls_before = desk().set_foreground_calls();
    auto result = bring(2);
    EXPECT_EQ(result.has_value(), c.succeeds);
    if (!c.succeeds) {
      EXPECT_EQ(result.error(),
                "could not bring window 2 to the foreground (Windows focus lock) — input was not sent so it cannot "
                "land in another window; click the target window once and retry");
    }
    EXPECT_EQ(std::vector<std::int64_t>(desk().sleeps().begin() + static_cast<std::ptrdiff_t>(sleeps_before),
                                        desk().sleeps().end()),
              c.sleeps);
    EXPECT_EQ(desk().alt_taps() - taps_before, c.alt_taps);
    EXPECT_EQ(desk().set_foreground_calls() - calls_before, c.attempts);
  }
}

TEST_F(ForegroundTest, TheAltTapComesBeforeTheSecondAttemptOnly) {
  Json scenario = Json::parse(k_two_windows);
  scenario["focus_lock"] = "always";
  load(scenario);
  ASSERT_FALSE(bring(2));
  std::vector<std::string> order;
  // The journal holds other entries too; only refusals and Alt taps are kept, in the order they
  // happened.
  for (const auto& entry : sim().journal())
    if (entry.starts_with("foreground refused") || entry == "alt tap") order.push_back(entry);
  EXPECT_EQ(order, (std::vector<std::string>{"foreground refused 2", "alt tap", "foreground refused 2",
                                             "foreground refused 2"}));
}

TEST_F(ForegroundTest, InputThreadsAreAttachedAndDetachedAroundEachAttempt) {
  load(k_two_windows);
  ASSERT_TRUE(bring(2));
  std::vector<std::string> attach;
  for (const auto& entry : sim().journal())
    if (entry.find("thread input") != std::string::npos) attach.push_back(entry);
  const auto front = std::to_string(desk().windowing().thread_id(1)),
             back = std::to_string(desk().windowing().thread_id(2));
  const auto caller = std::to_string(desk().windowing().current_thread_id());
  // One attempt gives four entries: attach to the front window's thread, attach to the target's,
  // then detach in reverse order. The caller, front and target threads must differ here, since the
  // procedure skips an attach between equal threads.
  EXPECT_EQ(attach, (std::vector<std::string>{
                        "attach thread input " + caller + " " + front, "attach thread input " + caller + " " + back,
                        "detach thread input " + caller + " " + back, "detach thread input " + caller + " " + front}));
}

}  // namespace
}  // namespace halyx::desktop
