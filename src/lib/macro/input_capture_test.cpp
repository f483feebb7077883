/*
 * Drives a capture through its commands on a simulated desktop and compares the "macro-input"
 * events with the expected ones. A test calls start, which waits for the hooks, feeds user actions
 * through act and reads what was reported with inputs. Typed text shows up only once something
 * ends its run, so tests end it with a key, a click or stop. expect_released belongs after stop,
 * when the hook thread has given back its UI Automation objects and COM scope.
 */
#include "macro/input_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "macro/macro_commands.h"
#include "testing/command_caller.h"

namespace halyx {
namespace {

using platform::KeyEvent;

// The same handles as in the scenario below, which has them in decimal: 256 and 512.
constexpr std::int64_t k_form = 0x100;
constexpr std::int64_t k_other = 0x200;

const char* k_scenario = R"({
  "windows": [
    {"hwnd": 256, "title": "Form", "process": "form.exe", "rect": [100, 100, 800, 600], "focused": "user",
     "elements": [
       {"type": "edit", "id": "user", "name": "User", "rect": [10, 10, 200, 30], "value": ""},
       {"type": "edit", "id": "pass", "name": "Password", "rect": [10, 50, 200, 30], "value": "", "password": true},
       {"type": "edit", "id": "odd", "name": "Odd", "rect": [10, 90, 200, 30], "value": "", "fail": ["isPassword"]},
       {"type": "edit", "id": "note", "name": "Note", "rect": [10, 130, 200, 30], "value": ""}
     ]},
    {"hwnd": 512, "title": "Other", "process": "other.exe", "rect": [1000, 100, 400, 400]}
  ],
  "foreground": 256
})";

// A field's centre on the screen.
Json click_on(int field) {
  // The window's origin, the field's offset in it and half the field's size: x is 100 + 10 + 100 =
  // 210, and y is 125 for field 0 and 245 for field 3.
  return {{"do", "user_click"}, {"x", 100 + 10 + 100}, {"y", 100 + 10 + 40 * field + 15}};
}
Json type(const std::string& text) {
  return {{"do", "user_type"}, {"text", text}};
}
Json keys(const std::string& chord) {
  return {{"do", "user_keys"}, {"keys", chord}};
}
// A key pressed and released.
Json key(int vk) {
  return Json::array({{{"do", "user_key"}, {"vk", vk}}, {{"do", "user_key"}, {"vk", vk}, {"up", true}}});
}

class InputCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The commands look the capture up in these states, so they work on the same object that the
    // fixture holds.
    ASSERT_TRUE(m_caller.states().manage(m_capture));
    auto loaded = desk().load_scenario(Json::parse(k_scenario));
    ASSERT_TRUE(loaded) << loaded.error();
  }
  // An assertion that fails returns from the test early; stopping here joins the hook thread
  // before the simulated platform is destroyed.
  void TearDown() override { (void)m_capture->stop(); }

  platform::sim::SimDesktop& desk() { return m_caller.platform().desktop(); }
  void start(std::vector<std::int64_t> tracked = {k_form}) {
    auto started = m_caller.call("start_macro_input_capture", {{"trackedHwnds", tracked}});
    // The keyboard hook is installed after the mouse hook, so its flag alone shows that both are
    // there. Without the wait, the first actions could come before the hooks and be lost.
    ASSERT_TRUE(started) << started.error();
    // The hooks are in place once the hook thread has installed both.
    while (!desk().input_hooks().state()["keyboard"].get<bool>()) std::this_thread::yield();
  }
  void stop() {
    auto stopped = m_caller.call("stop_macro_input_capture");
    ASSERT_TRUE(stopped) << stopped.error();
  }
  void act(const Json& action) {
    auto done = desk().apply_actions(action.is_array() ? action : Json::array({action}));
    ASSERT_TRUE(done) << done.error();
  }
  // Every "macro-input" payload so far, without the click's element.
  std::vector<Json> inputs(bool with_elements = false) {
    std::vector<Json> out;
    // The payload is a copy, so erasing the element leaves the recorded event as it was.
    for (auto [name, payload] : m_caller.events().events())
      if (name == k_macro_input_event) {
        if (!with_elements) payload.erase("element");
        out.push_back(payload);
      }
    return out;
  }
  static Json typed(const std::string& text) { return {{"kind", "type"}, {"hwnd", k_form}, {"text", text}}; }
  static Json masked(int count) {
    return {{"kind", "type"}, {"hwnd", k_form}, {"text", ""}, {"masked", true}, {"maskedLen", count}};
  }
  static Json chord(std::vector<std::string> names) { return {{"kind", "keys"}, {"hwnd", k_form}, {"keys", names}}; }
  static Json click(int field) {
    // Matches click_on: 125 + 40 * 3 = 245 is the centre of field 3.
    return {{"kind", "click"}, {"hwnd", k_form}, {"screenX", 210}, {"screenY", 125 + 40 * field}, {"button", "left"}};
  }
  void expect_released() {
    EXPECT_EQ(desk().live_uia_objects(), 0);
    EXPECT_EQ(desk().com_balance(), 0);
  }

  testing::CommandCaller m_caller{bind_macro_commands};
  std::shared_ptr<MacroInputCapture> m_capture =
      std::make_shared<MacroInputCapture>([](platform::UiaClient&, const platform::UiaElement& element) {
        OrderedJson described;
        described["name"] = element.name().value_or("?");
        return described;
      });
};

TEST_F(InputCaptureTest, UserInputBecomesEventsInOrder) {
  start();
  struct Case {
    std::string name;
    std::vector<Json> actions;
    std::vector<Json> events;
  };
  // Some actions are listed for the event they must not cause. In the chords case Shift alone, 37,
  // 46, 0xE2 and 0xDF report nothing, and shift+tab arrives as plain Tab. The horizontal wheel
  // turn has no event either, while the 60-unit turn has one with delta 0.
  const std::vector<Case> cases = {
      {"text, click, text",
       {click_on(0), type("ab"), click_on(3), type("cd")},
       {click(0), typed("ab"), click(3), typed("cd")}},
      {"password box", {click_on(1), type("s3cr3t"), key(9)}, {click(1), masked(6), chord({"Tab"})}},
      {"IsPassword unreadable", {click_on(2), type("xy"), key(13)}, {click(2), masked(2), chord({"Enter"})}},
      {"chords",
       {click_on(3), keys("ctrl+shift+s"), keys("alt+f4"), keys("shift+tab"), key(16), key(37), key(46),
        keys("ctrl+delete"), keys("win+e"), key(0xE2), key(0xDF)},
       {click(3), chord({"ctrl", "shift", "s"}), chord({"alt", "f4"}), chord({"Tab"}), chord({"ctrl", "delete"}),
        chord({"win", "e"})}},
      {"wheel",
       {{{"do", "user_wheel"}, {"x", 300}, {"y", 300}, {"data", -120}},
        {{"do", "user_wheel"}, {"x", 300}, {"y", 300}, {"data", 240}},
        {{"do", "user_wheel"}, {"x", 300}, {"y", 300}, {"data", 60}},
        {{"do", "user_wheel"}, {"x", 300}, {"y", 300}, {"data", 120}, {"horizontal", true}}},
       {{{"kind", "scroll"}, {"hwnd", k_form}, {"screenX", 300}, {"screenY", 300}, {"delta", 1}},
        {{"kind", "scroll"}, {"hwnd", k_form}, {"screenX", 300}, {"screenY", 300}, {"delta", -2}},
        {{"kind", "scroll"}, {"hwnd", k_form}, {"screenX", 300}, {"screenY", 300}, {"delta", 0}}}},
      {"untracked window", {{{"do", "user_click"}, {"x", 1100}, {"y", 200}}, type("zz")}, {}},
  };
  for (const auto& c : cases) {
    // The case before may have left another window in front, and typed keys are matched against
    // the foreground window.
    act({{"do", "set_foreground"}, {"hwnd", k_form}});
    // Events pile up over all the cases; this count marks where the current case begins.
    const std::size_t before = inputs().size();
    for (const auto& action : c.actions) act(action);
    // The untracked case gets no Escape, as it expects no events whatever; in the others the
    // Escape event is checked and taken off before the comparison.
    if (c.name != "untracked window") act(key(27));  // Escape ends a pending run
    auto seen = inputs();
    seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before));
    if (c.name != "untracked window") {
      ASSERT_FALSE(seen.empty()) << c.name;
      EXPECT_EQ(seen.back(), chord({"Escape"})) << c.name;
      seen.pop_back();
    }
    EXPECT_EQ(seen, c.events) << c.name;
  }
  stop();
  expect_released();
  // The password never left the hook thread: not in an event, the journal or the desktop's state.
  for (const auto& [name, payload] : m_caller.events().events())
    EXPECT_EQ(payload.dump().find("s3cr3t"), std::string::npos);
  // The journal is searched for the key codes of two of the password's characters, which no other
  // case types.
  for (const auto& entry : m_caller.platform().journal()) {
    EXPECT_EQ(entry.find("0x33"), std::string::npos) << entry;  // '3'
    EXPECT_EQ(entry.find("0x52"), std::string::npos) << entry;  // 'r'
  }
  EXPECT_EQ(desk().state().dump().find("s3cr3t"), std::string::npos);
  EXPECT_EQ(desk().window(k_form)->elements[2].value, "s3cr3t");  // typed all the same
}

TEST_F(InputCaptureTest, TheClickCarriesTheElementUnderThePointer) {
  start();
  act(click_on(1));
  const auto seen = inputs(true);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["element"], (Json{{"name", "Password"}}));
  stop();
  expect_released();
}

// Input the app sends itself must not be reported, yet the hooks still have to pass it on to the
// next hook.
TEST_F(InputCaptureTest, TheAppsOwnInputIsSilentAndCountsAtTheHooks) {
  start();
  auto& input = m_caller.platform().input();
  const std::vector<platform::InputEvent> typed_by_app = {KeyEvent{'A', false}, KeyEvent{'A', true},
                                                          platform::MouseEvent{platform::MouseAction::LeftDown},
                                                          platform::MouseEvent{platform::MouseAction::LeftUp}};
  ASSERT_TRUE(input.set_cursor_position({210, 125}));
  EXPECT_EQ(input.send(typed_by_app), 4u);
  EXPECT_TRUE(inputs().empty());
  act(type("ab"));   // 4 key events
  act(click_on(3));  // 2 button events
  // 4 events sent by the app, 4 key events for "ab" and 2 button events for the click make 10:
  // passing on does not depend on reporting, and button releases count too.
  EXPECT_EQ(desk().state()["hooks"]["nextHookCalls"], 10);
  EXPECT_EQ(desk().state()["hooks"]["mouse"], true);
  stop();
  // "ab" comes before the click although it was still pending when the button went down.
  EXPECT_EQ(inputs(), (std::vector<Json>{typed("ab"), click(3)}));
  EXPECT_EQ(desk().state()["hooks"],
            (Json{{"mouse", false}, {"keyboard", false}, {"nextHookCalls", 10}, {"hookThreadId", 0}}));
  expect_released();
}

// The window stays the same and no reported event falls between "ab" and "cd", so only the
// comparison of focused elements can split the run here.
TEST_F(InputCaptureTest, FocusMovingIntoAPasswordFieldBeginsAMaskedRun) {
  start();
  act(click_on(0));
  act(type("ab"));
  // The app's own Tab moves the focus to the password box without a reported key.
  const std::vector<platform::InputEvent> tab = {KeyEvent{9, false}, KeyEvent{9, true}};
  m_caller.platform().input().send(tab);
  act(type("cd"));
  stop();  // the pending run is reported before the capture ends
  EXPECT_EQ(inputs(), (std::vector<Json>{click(0), typed("ab"), masked(2)}));
  expect_released();
}

// The start command still succeeds, because the hooks are installed later on the hook thread; the
// failure shows only in the missing events.
TEST_F(InputCaptureTest, AHookThatCannotBeInstalledLeavesTheCaptureSilent) {
  for (const char* call : {"SetWindowsHookExMouse", "SetWindowsHookExKeyboard"}) {
    desk().inject_failure(call, "Access is denied. (0x5)");
    // Read before the start, so that the wait below can tell this round's removal from earlier
    // ones.
    const auto removed = desk().input_hooks().removals();
    auto started = m_caller.call("start_macro_input_capture", {{"trackedHwnds", {k_form}}});
    ASSERT_TRUE(started) << started.error();
    if (std::string(call) == "SetWindowsHookExKeyboard")
      while (desk().input_hooks().removals() == removed) std::this_thread::yield();  // the mouse hook went again
    act(click_on(0));
    act(type("ab"));
    EXPECT_EQ(desk().state()["hooks"]["mouse"], false) << call;
    EXPECT_EQ(desk().state()["hooks"]["keyboard"], false) << call;
    stop();
    EXPECT_TRUE(inputs().empty()) << call;
    desk().clear_failures();
    expect_released();
  }
}

// Each round stops with the 50 characters still pending, so their event comes from the flush in
// stop. A run carried over would make the next round's text longer than 50.
TEST_F(InputCaptureTest, StopsAndRestartsAmidTypingNeitherHangNorCarryARunOver) {
  for (int round = 0; round < 20; ++round) {
    start();
    act(click_on(3));
    act(type(std::string(50, 'k')));
    stop();
  }
  const auto seen = inputs();
  // 20 rounds with one click and one text event each, so clicks sit at even places and texts at
  // odd ones.
  ASSERT_EQ(seen.size(), 40u);
  for (std::size_t i = 0; i < seen.size(); i += 2) {
    EXPECT_EQ(seen[i], click(3));
    EXPECT_EQ(seen[i + 1], typed(std::string(50, 'k')));
  }
  expect_released();
}

TEST(ComboKeyName, NamesKeysAsChordsShowThem) {
  platform::sim::SimPlatform platform;
  auto& hooks = platform.input_hooks();
  // The codes from 0xBD on are not in the fixed names and go through the layout's characters; the
  // last two have none that can serve as a name.
  const std::vector<std::pair<std::uint16_t, std::optional<std::string>>> cases = {
      {'7', "7"},     {'Q', "q"},       {112, "f1"},    {123, "f12"},         {13, "enter"},        {9, "tab"},
      {27, "escape"}, {8, "backspace"}, {46, "delete"}, {32, "space"},        {38, "up"},           {34, "pagedown"},
      {0xBD, "-"},    {0xDE, "'"},      {0xE2, "^"},    {0xDF, std::nullopt}, {0x90, std::nullopt},
  };
  for (const auto& [vk, name] : cases) EXPECT_EQ(combo_key_name(vk, hooks), name) << vk;
}

}  // namespace
}  // namespace halyx
