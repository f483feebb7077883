/*
 * Sends the input commands to a simulated desktop and compares the exact events, pauses and
 * resulting window state. Small scenarios cover event order, refusals and injected failures, where
 * the main point is that a failed command leaves the input log empty. The last tests use the
 * built-in scenario and follow the effect of input through an editor, its dialog and a browser.
 * Loops clear the input log before each case, since events accumulate across commands.
 */
#include "desktop/input_commands.h"

#include "desktop/input_synthesizer.h"
#include "platform/sim/default_scenario.h"
#include "platform/text_codec.h"
#include "testing/desktop_fixture.h"

namespace halyx::desktop {
namespace {

using platform::InputEvent;
using platform::KeyEvent;
using platform::MouseAction;
using platform::MouseEvent;
using platform::UnicodeEvent;
namespace vk = platform::vk;

// Expected events carry the same extra-info tag as the sent ones, so comparing them checks the tag
// as well as the key and direction.
KeyEvent down(std::uint16_t key) {
  return {key, false, k_input_extra_info};
}
KeyEvent up(std::uint16_t key) {
  return {key, true, k_input_extra_info};
}

class InputCommandsTest : public testing::DesktopFixture {
 protected:
  // Rebuilds the typed text from the Unicode key-down events alone, so each unit counts once.
  // Return and Tab travel as ordinary key events and are therefore missing from the result. The
  // units are converted together at the end so that a surrogate pair is not split.
  std::string typed_text() {
    std::u16string units;
    for (const auto& event : desk().input_log())
      if (const auto* u = std::get_if<UnicodeEvent>(&event); u && !u->key_up) units.push_back(u->unit);
    return platform::utf16_to_utf8(units);
  }
};

// Window 1 is in front with its edit focused, so commands to it need no foreground wait and typed
// text has somewhere to go. Window 2 exists only to be refused.
constexpr const char* k_simple = R"({
  "windows": [
    {"hwnd": 1, "title": "Notes", "process": "notes.exe", "rect": [0, 0, 400, 300],
     "elements": [{"type": "edit", "id": "text", "rect": [0, 0, 400, 300], "value": "", "multiline": true}],
     "focused": "text"},
    {"hwnd": 2, "title": "Hidden", "visible": false}
  ],
  "foreground": 1
})";

TEST_F(InputCommandsTest, TypedTextIsSegmentedAndChangesTheFocusedEdit) {
  load(k_simple);
  invoke_ok(R"({"cmd":"type_text_native","args":{"hwnd":1,"text":"a\r\nb\n\tc"}})");
  // The pair \r\n gives one Return, just as the single \n does, and the tab becomes a Tab key.
  // Letters go out as Unicode events, each with a down and an up.
  const std::vector<InputEvent> expected = {UnicodeEvent{u'a', false, 100},
                                            UnicodeEvent{u'a', true, 100},
                                            down(vk::k_return),
                                            up(vk::k_return),
                                            UnicodeEvent{u'b', false, 100},
                                            UnicodeEvent{u'b', true, 100},
                                            down(vk::k_return),
                                            up(vk::k_return),
                                            down(vk::k_tab),
                                            up(vk::k_tab),
                                            UnicodeEvent{u'c', false, 100},
                                            UnicodeEvent{u'c', true, 100}};
  EXPECT_EQ(desk().input_log(), expected);
  // The only pause is the command's own 120 ms, because the window was already in front.
  EXPECT_EQ(desk().sleeps(), (std::vector<std::int64_t>{120}));
  // A multi-line edit takes the Tab as text.
  EXPECT_EQ(desk().state()["windows"][0]["values"]["text"], "a\nb\n\tc");
}

TEST_F(InputCommandsTest, EmptyTextSendsNothing) {
  load(k_simple);
  invoke_ok(R"({"cmd":"type_text_native","args":{"hwnd":1,"text":""}})");
  // Empty text is a success, not an error: it splits into no segments.
  EXPECT_TRUE(desk().input_log().empty());
}

TEST_F(InputCommandsTest, HiddenWindowGetsNoInputFromAnyCommand) {
  load(k_simple);
  const char* calls[] = {
      R"({"cmd":"focus_native_window","args":{"hwnd":2}})",
      R"({"cmd":"type_text_native","args":{"hwnd":2,"text":"x"}})",
      R"({"cmd":"navigate_browser_to_url","args":{"hwnd":2,"url":"x"}})",
      R"({"cmd":"click_screen_native","args":{"hwnd":2,"screenX":1,"screenY":1}})",
      R"({"cmd":"send_keys_native","args":{"hwnd":2,"keys":["a"]}})",
      R"({"cmd":"scroll_native","args":{"hwnd":2,"delta":1}})",
  };
  // The arguments are otherwise valid, so visibility is what stops each call.
  for (const char* call : calls) EXPECT_EQ(invoke_error(call), "Window is not visible") << call;
  EXPECT_TRUE(desk().input_log().empty());
}

TEST_F(InputCommandsTest, FocusLockStopsInputWithTheDecimalHandle) {
  Json scenario = Json::parse(k_simple);
  scenario["windows"].push_back({{"hwnd", 77}, {"title", "Other"}, {"process", "other.exe"}});
  scenario["focus_lock"] = "always";
  load(scenario);
  const std::string error = invoke_error(R"({"cmd":"type_text_native","args":{"hwnd":77,"text":"secret"}})");
  // Searching backwards from position 0 can match only at the start, so this is a prefix check
  // that leaves the rest of the message free.
  EXPECT_EQ(error.rfind("could not bring window 77 to the foreground (Windows focus lock)", 0), 0u) << error;
  EXPECT_TRUE(desk().input_log().empty());
  // The single Alt tap belongs to the foreground procedure and is counted apart from the input
  // log, which stays empty.
  EXPECT_EQ(desk().alt_taps(), 1);
}

TEST_F(InputCommandsTest, ChordsPressInOrderAndReleaseInReverse) {
  load(k_simple);
  struct Case {
    const char* keys;
    std::vector<InputEvent> events;
  };
  // In ["shift", "A"] the Shift that the capital needs is already held, so it is not pressed twice
  // and the events equal those of ["A"]. With Control held, the letter goes out as a virtual key,
  // not as Unicode. The euro sign is sent as a Unicode pair.
  const Case cases[] = {
      {R"(["Ctrl","Shift","Esc"])",
       {down(vk::k_control), down(vk::k_shift), down(vk::k_escape), up(vk::k_escape), up(vk::k_shift),
        up(vk::k_control)}},
      // The capital letter needs Shift on the layout.
      {R"(["A"])", {down(vk::k_shift), down('A'), up('A'), up(vk::k_shift)}},
      {R"(["ctrl","a"])", {down(vk::k_control), down('A'), up('A'), up(vk::k_control)}},
      {R"(["shift","A"])", {down(vk::k_shift), down('A'), up('A'), up(vk::k_shift)}},
      {R"(["€"])", {UnicodeEvent{u'€', false, 100}, UnicodeEvent{u'€', true, 100}}},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty log, since the comparison covers the whole of it.
    desk().clear_input_log();
    invoke_ok(std::string(R"({"cmd":"send_keys_native","args":{"hwnd":1,"keys":)") + c.keys + "}}");
    EXPECT_EQ(desk().input_log(), c.events) << c.keys;
  }
}

TEST_F(InputCommandsTest, BadChordsFailWithoutPressingAnything) {
  load(R"({"windows": [{"hwnd": 1, "title": "A"}, {"hwnd": 2, "title": "B"}], "foreground": 1})");
  // Window 2 is the target while window 1 is in front, so the foreground afterwards tells how far
  // the command got.
  EXPECT_EQ(invoke_error(R"({"cmd":"send_keys_native","args":{"hwnd":2,"keys":[]}})"), "send_keys_chord: empty keys");
  EXPECT_EQ(desk().windowing().foreground(), 1);  // the foreground was not touched
  EXPECT_EQ(invoke_error(R"({"cmd":"send_keys_native","args":{"hwnd":2,"keys":["ctrl","f13"]}})"),
            "unknown key token: f13");
  EXPECT_EQ(desk().windowing().foreground(), 2);  // the token is parsed after the foreground change
  // A blank token counts as empty. The valid "ctrl" before it is not pressed either, because
  // parsing finishes before the first press.
  EXPECT_EQ(invoke_error(R"({"cmd":"send_keys_native","args":{"hwnd":2,"keys":["ctrl"," "]}})"), "empty key token");
  EXPECT_TRUE(desk().input_log().empty());
}

TEST_F(InputCommandsTest, HeldKeysAreReleasedWhenTheInputObjectGoesAway) {
  load(k_simple);
  {
    // The inner scope matters: leaving it destroys the object with two keys still down. The
    // expected log shows both releases, last pressed first, which is what keeps a command that
    // returns early from leaving a modifier stuck.
    InputSynthesizer input(platform().input());
    ASSERT_TRUE(input.press(Key::virtual_key_of(vk::k_control)));
    ASSERT_TRUE(input.press(Key::virtual_key_of(vk::k_shift)));
  }
  EXPECT_EQ(desk().input_log(),
            (std::vector<InputEvent>{down(vk::k_control), down(vk::k_shift), up(vk::k_shift), up(vk::k_control)}));
}

TEST_F(InputCommandsTest, BlockedInputIsReportedAsAFailure) {
  load(k_simple);
  // Typing "abc" takes six events, a down and an up for each letter, so a budget of three runs out
  // partway.
  desk().set_input_budget(3);
  EXPECT_EQ(invoke_error(R"({"cmd":"type_text_native","args":{"hwnd":1,"text":"abc"}})"),
            "simulating input failed: (not all input events were sent. they may have been blocked by UIPI)");
}

TEST_F(InputCommandsTest, WheelDataIsMinus120TimesDelta) {
  load(k_simple);
  // A positive delta scrolls down and gives negative wheel data: 3 × −120 = −360. Zero still sends
  // one event. The largest delta would give −257698037640 and is clamped to INT32_MIN.
  const std::pair<int, std::int32_t> cases[] = {{3, -360}, {-2, 240}, {0, 0}, {2147483647, INT32_MIN}};
  for (const auto& [delta, data] : cases) {
    desk().clear_input_log();
    invoke_ok(R"({"cmd":"scroll_native","args":{"hwnd":1,"delta":)" + std::to_string(delta) + "}}");
    EXPECT_EQ(desk().input_log(), (std::vector<InputEvent>{MouseEvent{MouseAction::Wheel, data, 100}})) << delta;
  }
}

TEST_F(InputCommandsTest, ButtonNamesPickTheButton) {
  load(k_simple);
  // Long and short names work in either case. An unknown name such as "double" and an explicit
  // null both fall back to the left button. The strings are JSON text, so the quotes are part of
  // them and null has none.
  const std::pair<const char*, MouseAction> cases[] = {
      {R"("Right")", MouseAction::RightDown},   {R"("r")", MouseAction::RightDown},
      {R"("MIDDLE")", MouseAction::MiddleDown}, {R"("m")", MouseAction::MiddleDown},
      {R"("double")", MouseAction::LeftDown},   {"null", MouseAction::LeftDown},
  };
  for (const auto& [button, action] : cases) {
    desk().clear_input_log();
    invoke_ok(std::string(R"({"cmd":"click_screen_native","args":{"hwnd":1,"screenX":10,"screenY":10,"button":)") +
              button + "}}");
    // A click is two events, a down and an up. This is an assertion because the next line reads
    // the first of them.
    ASSERT_EQ(desk().input_log().size(), 2u) << button;
    EXPECT_EQ(std::get<MouseEvent>(desk().input_log()[0]).action, action) << button;
  }
  // Placing the cursor is not in the input log, so its position is checked separately.
  EXPECT_EQ(desk().input().cursor_position(), (platform::Point{10, 10}));
}

TEST_F(InputCommandsTest, CursorPlacementFailureSendsNoClick) {
  load(k_simple);
  // The failure comes after the point was accepted and before the button events, so an empty log
  // shows that no click is sent at an unplanned position.
  desk().inject_failure("SetCursorPos", "Access is denied. (0x80070005)");
  EXPECT_EQ(invoke_error(R"({"cmd":"click_screen_native","args":{"hwnd":1,"screenX":5,"screenY":6}})"),
            "SetCursorPos(5, 6): Access is denied. (0x80070005)");
  EXPECT_TRUE(desk().input_log().empty());
}

// A click must stay in the target: its own rectangle, windows it owns, or pop-ups of its process.
TEST_F(InputCommandsTest, ClicksOutsideTheTargetAreRefused) {
  // Each other window tests one rule: 9 covers part of the editor and is unrelated to it, 8 is a
  // pop-up of the same process without an owner, 7 is owned by the editor, and 6 is a pop-up of
  // another process.
  load(R"({"windows": [
    {"hwnd": 9, "title": "Always On Top", "process": "overlay.exe", "topmost": true, "rect": [500, 0, 200, 200]},
    {"hwnd": 8, "title": "", "class": "#32768", "process": "editor.exe", "popup": true, "rect": [50, 350, 150, 200]},
    {"hwnd": 7, "title": "Save As", "class": "#32770", "owner": 1, "process": "editor.exe", "rect": [100, 100, 200, 100]},
    {"hwnd": 6, "title": "Foreign menu", "process": "other.exe", "popup": true, "rect": [800, 400, 100, 100]},
    {"hwnd": 1, "title": "Editor", "process": "editor.exe", "rect": [0, 0, 800, 600]}
  ], "foreground": 1})");
  struct Case {
    int x, y;
    const char* error;  // nullptr: the click goes through
  };
  // The point (550, 50) is inside the editor's rectangle but belongs to the window above it, so
  // what counts is the window actually hit. The one at (850, 450) shows that being a pop-up is not
  // enough when the process differs. At (1500, 900) there is no window, and the message names the
  // desktop instead of a title.
  const Case cases[] = {
      {20, 20, nullptr},    // the target itself
      {150, 150, nullptr},  // its owned dialog
      {60, 400, nullptr},   // a menu pop-up of its own process
      {550, 50, "click at (550, 50) would land in another window (Always On Top) — input was not sent"},
      {850, 450, "click at (850, 450) would land in another window (Foreign menu) — input was not sent"},
      {1500, 900, "click at (1500, 900) would land in another window (the desktop) — input was not sent"},
  };
  for (const auto& c : cases) {
    desk().clear_input_log();
    const std::string call = R"({"cmd":"click_screen_native","args":{"hwnd":1,"screenX":)" + std::to_string(c.x) +
                             R"(,"screenY":)" + std::to_string(c.y) + "}}";
    if (c.error) {
      EXPECT_EQ(invoke_error(call), c.error);
      EXPECT_TRUE(desk().input_log().empty()) << c.x;
      // A refused click must not move the cursor either, which holds because the target is checked
      // before the cursor is placed.
      EXPECT_NE(desk().input().cursor_position(), (platform::Point{c.x, c.y}));
    } else {
      invoke_ok(call);
      EXPECT_EQ(desk().input_log().size(), 2u) << c.x;
    }
  }
}

TEST_F(InputCommandsTest, ClickingTheEditorsSaveOpensTheModalSaveAs) {
  load(platform::sim::builtin_scenario());
  // The click on Save is expected to open a dialog in the simulation, not just to log events; the
  // list that follows reads the result.
  invoke_ok(R"({"cmd":"click_screen_native","args":{"hwnd":65552,"screenX":160,"screenY":100}})");
  const Json dialogs = invoke_ok(R"({"cmd":"list_native_dialogs"})")["dialogs"];
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["title"], "Save As");
  EXPECT_EQ(dialogs[0]["ownerHwnd"], 65552);
  // A disabled owner is what makes the dialog modal.
  EXPECT_EQ(dialogs[0]["ownerEnabled"], false);
  EXPECT_EQ(dialogs[0]["isForeground"], true);
  // The disabled editor ignores a click; the dialog's Save names the file and closes the dialog.
  const auto dialog = dialogs[0]["hwnd"].get<std::int64_t>();
  // The dialog's handle is only known at run time, so it is taken from the listing. The click is
  // addressed to the dialog itself, not to the editor that owns it.
  invoke_ok(R"({"cmd":"click_screen_native","args":{"hwnd":)" + std::to_string(dialog) +
            R"(,"screenX":660,"screenY":465}})");
  EXPECT_TRUE(invoke_ok(R"({"cmd":"list_native_dialogs"})")["dialogs"].empty());
  EXPECT_EQ(desk().state()["windows"][0]["title"], "Untitled.txt - Editor");
  // Closing the dialog hands the foreground back to its owner.
  EXPECT_EQ(desk().windowing().foreground(), 65552);
}

TEST_F(InputCommandsTest, TypingIntoTheEditorChangesItsText) {
  load(platform::sim::builtin_scenario());
  invoke_ok(R"({"cmd":"type_text_native","args":{"hwnd":65552,"text":"Hello\nWorld"}})");
  EXPECT_EQ(desk().state()["windows"][0]["values"]["textArea"], "Hello\nWorld");
  // The edit's value contains the line break but the typed text does not, because the break was
  // sent as a Return key.
  EXPECT_EQ(typed_text(), "HelloWorld");
}

TEST_F(InputCommandsTest, NavigationTypesTheRepairedUrlInTheAddressBar) {
  load(platform::sim::builtin_scenario());
  invoke_ok(R"({"cmd":"navigate_browser_to_url","args":{"hwnd":65568,"url":" HTTPS//example.com/\r\n"}})");
  // The repair trims the blanks, lower-cases the scheme and restores the missing colon. The
  // trailing line break is not typed.
  EXPECT_EQ(typed_text(), "https://example.com/");
  // Foreground wait, then 80, 150 and 80 ms around the steps.
  EXPECT_EQ(desk().sleeps(), (std::vector<std::int64_t>{180, 80, 150, 80}));
  const auto& log = desk().input_log();
  ASSERT_GE(log.size(), 4u);
  // Pressing Control and then L first shows that the address bar is selected before any part of
  // the URL is typed.
  EXPECT_EQ(log[0], InputEvent(down(vk::k_control)));
  EXPECT_EQ(log[1], InputEvent(down('L')));
  // The last event is the release of Return, so nothing follows the submission.
  EXPECT_EQ(log.back(), InputEvent(up(vk::k_return)));
  // The page arrives after the browser's page delay.
  auto title = [&] {
    // The state is read anew on each call, and the browser is found by its handle, so the lambda
    // works before and after the page arrives and does not depend on window order.
    const Json state = desk().state();
    for (const auto& w : state["windows"])
      if (w["hwnd"] == 65568) return w["title"].get<std::string>();
    return std::string();
  };
  EXPECT_EQ(title(), "New Tab - Sim Browser");
  // Only simulated time moves here. The old title just before it and the new one after it show
  // that the page loads by delay, not at the moment Return is sent.
  desk().advance(400);
  EXPECT_EQ(title(), "Example Domain - Sim Browser");
  const Json match =
      invoke_ok(R"({"cmd":"find_ui_element_by_text","args":{"hwnd":65568,"query":"More information..."}})");
  // The link text belongs to the loaded page, so finding it shows that the elements changed along
  // with the title.
  EXPECT_EQ(match["found"], true);
}

}  // namespace
}  // namespace halyx::desktop
