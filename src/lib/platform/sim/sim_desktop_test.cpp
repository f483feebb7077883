/*
 * Loads small JSON scenarios into a simulated desktop, plays key and character events into it, and
 * checks what became of windows, values, clipboard, clock and journal. A test loads a scenario
 * first, since loading replaces the whole desktop, then sends batches through the input and reads
 * the outcome from the state, from a window itself or from the journal. The clock is virtual, so
 * delayed page loads happen when a test advances it. The last test needs no desktop and checks the
 * UTF-8 and UTF-16 conversions.
 */
#include "platform/sim/sim_desktop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/sim/default_scenario.h"
#include "platform/sim/sim_platform.h"
#include "platform/text_codec.h"

namespace halyx::platform::sim {
namespace {

// GoogleTest builds a new fixture for each test, so clipboard, journal and held keys do not carry
// over from one test to the next.
class SimDesktopTest : public ::testing::Test {
 protected:
  SimDesktop& desk() { return m_platform.desktop(); }
  // A failed ASSERT leaves just this helper, not the test that called it, so the test's own checks
  // still run after a bad load.
  void load(const char* text) {
    auto loaded = desk().load_scenario(Json::parse(text));
    ASSERT_TRUE(loaded) << loaded.error();
  }
  // The bool is key_up: false presses, true releases. The whole list goes out as one batch, and
  // the count check fails if an input budget cuts it short.
  void keys(std::initializer_list<std::pair<std::uint16_t, bool>> events) {
    std::vector<InputEvent> batch;
    for (const auto& [vk, up] : events) batch.push_back(KeyEvent{vk, up, 0});
    ASSERT_EQ(desk().input().send(batch), batch.size());
  }
  // Sends UTF-16 units as characters, not keys, so layout, Shift and shortcuts play no part. The
  // press does the typing; the release is there because real input sends both.
  void type(std::u16string_view text) {
    std::vector<InputEvent> batch;
    for (char16_t unit : text) {
      batch.push_back(UnicodeEvent{unit, false, 0});
      batch.push_back(UnicodeEvent{unit, true, 0});
    }
    ASSERT_EQ(desk().input().send(batch), batch.size());
  }
  void key(std::uint16_t vk) { keys({{vk, false}, {vk, true}}); }
  std::vector<std::string> journal() const { return {m_platform.journal().begin(), m_platform.journal().end()}; }
  // Gives null both for an unknown window and for an element the state leaves out, which is what
  // the password test relies on.
  Json value_of(WindowHandle hwnd, const char* element) {
    const Json state = desk().state();
    for (const auto& w : state["windows"])
      if (w["hwnd"] == hwnd) return w["values"].value(element, Json());
    return Json();
  }

  SimPlatform m_platform;
};

TEST_F(SimDesktopTest, ABadScenarioLeavesTheDesktopAsItWas) {
  // Window 1 is the marker. The bad scenarios that list windows use handle 2, so a half-applied
  // one would show up in the z-order.
  load(R"({"windows": [{"hwnd": 1, "title": "Keep me"}]})");
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", "scenario: the scenario must be a JSON object"},
      {R"({"windows": [{"hwnd": 2, "elements": [{"type": "gizmo"}]}]})",
       "scenario: window 2.elements[0]: unknown control type \"gizmo\""},
      {R"({"windows": [{"hwnd": 2, "owner": 9}]})", "scenario: window 2: no owner window 9"},
      {R"({"windows": [{"hwnd": 2, "rect": [0, 0, 1]}]})", "scenario: window 2: a rectangle is [x, y, width, height]"},
      {R"({"windows": [{"hwnd": 2}, {"hwnd": 2}]})", "scenario: window handle 2 is taken"},
      {R"({"focus_lock": "sometimes"})", "scenario: focus_lock: unknown mode \"sometimes\""},
      {R"({"journal_limit": 0})", "scenario: journal_limit must be a positive number of entries or null"},
      {R"({"journal_limit": -5})", "scenario: journal_limit must be a positive number of entries or null"},
  };
  for (const auto& [text, message] : cases) {
    auto loaded = desk().load_scenario(Json::parse(text));
    ASSERT_FALSE(loaded) << text;
    EXPECT_EQ(loaded.error(), message);
    ASSERT_EQ(desk().z_order(), (std::vector<WindowHandle>{1}));
  }
}

TEST_F(SimDesktopTest, RepeatsGenerateNumberedElements) {
  load(R"({"windows": [{"hwnd": 1, "elements": [
    {"repeat": 3, "step": [0, 25], "element": {"type": "listitem", "name": "Item {n}", "rect": [0, 10, 50, 20],
                                                "children": [{"type": "text", "name": "label {n}"}]}}]}]})");
  const SimWindow& w = *desk().window(1);
  // Seven is the root plus three copies of a list item with its label, stored depth first: items
  // at 1, 3 and 5, labels at 2, 4 and 6.
  ASSERT_EQ(w.elements.size(), 7u);
  EXPECT_EQ(w.elements[5].name, "Item 3");
  EXPECT_EQ(w.elements[6].name, "label 3");
  // The third copy is moved by two steps: 10 + 2 * 25 = 60.
  EXPECT_EQ(w.elements[5].rect->top, 60);
  EXPECT_EQ(w.elements[6].parent, 5);
  // subtree_end is one past the last descendant; the root spans 0 to 6, hence 7.
  EXPECT_EQ(w.elements[0].subtree_end, 7);
}

TEST_F(SimDesktopTest, TheBuiltInDesktopHasTheFourWindows) {
  ASSERT_TRUE(desk().load_scenario(builtin_scenario()));
  std::vector<std::string> titles;
  for (auto h : desk().z_order()) titles.push_back(utf16_to_utf8(desk().windowing().text(h, 511)));
  EXPECT_EQ(titles, (std::vector<std::string>{"Untitled - Editor", "New Tab - Sim Browser", "Inbox - Mail",
                                              "Corvanthe Halyx"}));
  EXPECT_EQ(desk().windowing().process_names({desk().windowing().process_id(65568)}).begin()->second, "simbrowser.exe");
  // The fourth window belongs to the application's own thread, unlike a window of some other
  // simulated program.
  EXPECT_EQ(desk().windowing().thread_id(65600), desk().windowing().current_thread_id());
}

TEST_F(SimDesktopTest, AReopenedDesktopHasTheSameWindowsUnderNewHandles) {
  ASSERT_TRUE(desk().load_scenario(reopened_scenario(builtin_scenario(), 4096)));
  std::vector<WindowHandle> handles(desk().z_order().begin(), desk().z_order().end());
  // The offset is added to each handle and the stacking order is kept.
  EXPECT_EQ(handles, (std::vector<WindowHandle>{65552 + 4096, 65568 + 4096, 65584 + 4096, 65600 + 4096}));
  EXPECT_EQ(utf16_to_utf8(desk().windowing().text(65584 + 4096, 511)), "Inbox - Mail");
  // A dialog an action opens is owned by the window under its new handle.
  ASSERT_TRUE(desk().load_scenario(
      reopened_scenario(Json::parse(R"({"windows": [{"hwnd": 2, "owner": 1}, {"hwnd": 1}], "foreground": 1})"), 10)));
  // References move along with the handles: with offset 10, window 2 becomes 12, and its owner and
  // the foreground, both 1, become 11.
  EXPECT_EQ(desk().world().window(12)->owner, 11u);
  EXPECT_EQ(desk().world().foreground(), 11u);
}

TEST_F(SimDesktopTest, SelectAllAndCopyUseTheClipboardButNeverForPasswords) {
  load(R"({"windows": [{"hwnd": 1, "elements": [
    {"type": "edit", "id": "name", "value": "Ada"},
    {"type": "edit", "id": "secret", "value": "hunter2", "password": true}], "focused": "name"}]})");
  // Control stays down over both letters. C copies nothing unless A has selected the text first.
  keys({{vk::k_control, false}, {'A', false}, {'A', true}, {'C', false}, {'C', true}, {vk::k_control, true}});
  EXPECT_EQ(m_platform.clipboard().text(), "Ada");
  type(u"Grace");  // replaces the selection
  EXPECT_EQ(value_of(1, "name"), "Grace");
  // The edit is single-line, so Tab moves the focus on to the password field instead of typing.
  keys({{vk::k_tab, false}, {vk::k_tab, true}});
  keys({{vk::k_control, false}, {'A', false}, {'A', true}, {'C', false}, {'C', true}, {vk::k_control, true}});
  // The refused copy leaves the clipboard as it was; it does not empty it.
  EXPECT_EQ(m_platform.clipboard().text(), "Ada");
  EXPECT_EQ(value_of(1, "secret"), nullptr);  // the state route never shows a password
  // Ctrl+A did select the password text, so the paste replaces hunter2 rather than adding to it.
  keys({{vk::k_control, false}, {'V', false}, {'V', true}, {vk::k_control, true}});
  // Read straight from the element because the state hides it. Index 0 is the root and 1 the name
  // field, so the password field is 2.
  EXPECT_EQ(desk().window(1)->elements[2].value, "Ada");
}

TEST_F(SimDesktopTest, MovingTheCaretCollapsesASelectionSoTypingAppends) {
  // Loads afresh for each case, so each starts with "hello" wholly selected and no text left from
  // the case before.
  const auto selected_hello = [this] {
    load(R"({"windows": [{"hwnd": 1, "elements": [{"type": "edit", "id": "text", "value": "hello"}],
             "focused": "text"}]})");
    keys({{vk::k_control, false}, {'A', false}, {'A', true}, {vk::k_control, true}});
  };
  selected_hello();
  keys({{vk::k_end, false}, {vk::k_end, true}});
  type(u"hello");
  EXPECT_EQ(value_of(1, "text"), "hellohello");
  selected_hello();
  // Caret keys are handled before the Ctrl shortcuts, so Ctrl+End collapses the selection just as
  // End does.
  keys({{vk::k_control, false}, {vk::k_end, false}, {vk::k_end, true}, {vk::k_control, true}});
  type(u"hello");
  EXPECT_EQ(value_of(1, "text"), "hellohello");
  selected_hello();
  // Typing goes to the end of the value whichever caret key collapsed the selection.
  keys({{vk::k_right, false}, {vk::k_right, true}});
  type(u"hello");
  EXPECT_EQ(value_of(1, "text"), "hellohello");
  // With Shift held the selection stays, and typing replaces it.
  selected_hello();
  keys({{vk::k_shift, false}, {vk::k_end, false}, {vk::k_end, true}, {vk::k_shift, true}});
  type(u"bye");
  EXPECT_EQ(value_of(1, "text"), "bye");
}

TEST_F(SimDesktopTest, EscapeClosesAModalDialogAndReturnsToTheOwner) {
  // The dialog is listed before its owner, so the loader must resolve an owner that comes later in
  // the list.
  load(R"({"windows": [{"hwnd": 2, "title": "Save As", "owner": 1, "modal": true}, {"hwnd": 1, "title": "Editor"}],
           "foreground": 2})");
  // A modal dialog disables its owner while it is open; closing it must enable the owner again and
  // bring it to the front.
  EXPECT_FALSE(desk().windowing().is_enabled(1));
  keys({{vk::k_escape, false}, {vk::k_escape, true}});
  EXPECT_EQ(desk().window(2), nullptr);
  EXPECT_TRUE(desk().windowing().is_enabled(1));
  EXPECT_EQ(desk().windowing().foreground(), 1);
}

TEST_F(SimDesktopTest, OwnedPopupsAnswerTheirOwnerAsParent) {
  load(R"({"windows": [{"hwnd": 3, "owner": 1, "popup": true}, {"hwnd": 2, "owner": 1, "popup": false},
                       {"hwnd": 4, "parent": 1}, {"hwnd": 1}]})");
  // As with GetParent in Windows, an owned popup answers its owner, an owned window that is no
  // popup answers 0, and a child answers its parent.
  EXPECT_EQ(desk().windowing().parent(3), 1);
  EXPECT_EQ(desk().windowing().parent(2), 0);
  EXPECT_EQ(desk().windowing().owner(2), 1);
  EXPECT_EQ(desk().windowing().parent(4), 1);
}

TEST_F(SimDesktopTest, InputBudgetAcceptsOnlyWhatIsLeft) {
  load(R"({"windows": [{"hwnd": 1}], "input_budget": 3})");
  // Sent directly, since the keys helper insists that the whole batch is accepted. Of five events
  // three fit the budget, then none.
  std::vector<InputEvent> batch(5, KeyEvent{'X', false, 0});
  EXPECT_EQ(desk().input().send(batch), 3u);
  EXPECT_EQ(desk().input().send(batch), 0u);
}

TEST_F(SimDesktopTest, TypedValuesAreJournalledAsABoundedPreviewAndTheirLength) {
  load(R"({"windows": [{"hwnd": 1, "elements": [{"type": "edit", "id": "text", "value": ""}], "focused": "text"}]})");
  type(u"Grace");
  EXPECT_EQ(journal().back(), R"(value 1 text = "Grace" (5 bytes))");
  // Long enough that journalling the whole value per character would be megabytes.
  type(std::u16string(2000, u'\u00e9'));
  for (const auto& entry : journal()) ASSERT_LT(entry.size(), 120u);
  // Cut within the first 64 bytes, on a character boundary.
  std::string preview = "Grace";
  // The text is cut at 64 bytes at most: 5 for "Grace" and 29 * 2 for the accented letters make
  // 63, and byte 64 would split the thirtieth letter. The full length is 5 + 2000 * 2 = 4005.
  for (int i = 0; i < 29; ++i) preview += "\u00e9";
  EXPECT_EQ(journal().back(), "value 1 text = \"" + preview + "\"… (4005 bytes)");
  EXPECT_EQ(value_of(1, "text").get<std::string>().size(), 4005u);
  keys({{vk::k_back, false}, {vk::k_back, true}});
  // Backspace removes a whole code point, here two bytes, so the value stays valid UTF-8.
  EXPECT_EQ(value_of(1, "text").get<std::string>().size(), 4003u);
}

TEST_F(SimDesktopTest, AJournalLimitKeepsTheNewestEntriesAndInputEvents) {
  load(R"({"journal_limit": 3, "windows": [{"hwnd": 1, "elements": [{"type": "edit", "id": "text", "value": ""}],
           "focused": "text"}]})");
  type(u"abcdef");
  EXPECT_EQ(journal(),
            (std::vector<std::string>{R"(value 1 text = "abcd" (4 bytes))", R"(value 1 text = "abcde" (5 bytes))",
                                      R"(value 1 text = "abcdef" (6 bytes))"}));
  // The scenario line and the first three values were dropped; the numbers stay.
  EXPECT_EQ(m_platform.journal().first(), 4u);
  // Counted from 0, the scenario line is entry 0 and the six values are 1 to 6. Entries 4, 5 and 6
  // remain and the next number is 7.
  EXPECT_EQ(m_platform.journal().next(), 7u);
  // The event log is trimmed in halves, so it may hold between the limit and twice the limit: 3 to
  // 6 of the twelve events sent.
  EXPECT_GE(desk().input_log().size(), 3u);
  EXPECT_LE(desk().input_log().size(), 6u);
  EXPECT_EQ(desk().input_log().back(), InputEvent(UnicodeEvent{u'f', true, 0}));
  // null lifts the limit again.
  load(R"({"journal_limit": null})");
  // This scenario has no window, yet each character still journals that no edit was focused, which
  // gives more than three entries.
  type(u"abcdef");
  EXPECT_GT(m_platform.journal().size(), 3u);
}

// What typing "a", Tab, "b", Enter does, as type_text_native sends it.
TEST_F(SimDesktopTest, AMultiLineEditTakesTabAndEnterAsText) {
  ASSERT_TRUE(desk().load_scenario(builtin_scenario()));
  type(u"a");
  key(vk::k_tab);
  type(u"b");
  key(vk::k_return);
  EXPECT_EQ(value_of(65552, "textArea"), "a\tb\n");
  EXPECT_EQ(desk().z_order().size(), 4u);  // Save was not pressed: no Save As dialog
  // Ctrl+Tab leaves the text area; there Tab moves on as before.
  keys({{vk::k_control, false}, {vk::k_tab, false}, {vk::k_tab, true}, {vk::k_control, true}});
  EXPECT_EQ(desk().state()["windows"][0]["focusedElement"], "saveButton");
  key(vk::k_tab);
  EXPECT_EQ(desk().state()["windows"][0]["focusedElement"], "textArea");
  // The two focus moves must not have left a tab character in the text.
  EXPECT_EQ(value_of(65552, "textArea"), "a\tb\n");
}

TEST_F(SimDesktopTest, TheTabMovesTheFocusOutOfASingleLineEdit) {
  load(R"({"windows": [{"hwnd": 1, "elements": [{"type": "edit", "id": "name", "value": ""},
           {"type": "edit", "id": "city", "value": ""}], "focused": "name"}]})");
  type(u"a");
  key(vk::k_tab);
  type(u"b");
  EXPECT_EQ(value_of(1, "name"), "a");
  EXPECT_EQ(value_of(1, "city"), "b");
}

TEST_F(SimDesktopTest, ClockStepsSaturateAtTheEndOfTime) {
  constexpr auto k_max = std::numeric_limits<std::int64_t>::max();
  // The delay is the largest 64-bit value, so adding it to a clock at 1000 must stop at the
  // maximum instead of overflowing.
  load(R"({"windows": [{"hwnd": 1, "browser": {"url": "about:blank", "page_delay_ms": 9223372036854775807,
           "pages": {"https://example.com/": {"title": "Example"}}}}]})");
  desk().advance(1000);
  // A page that takes until the end of time arrives only there.
  keys({{vk::k_control, false}, {'L', false}, {'L', true}, {vk::k_control, true}});
  type(u"https://example.com/");
  key(vk::k_return);
  EXPECT_EQ(desk().state()["windows"][0]["title"], "about:blank - Sim Browser");
  desk().advance(k_max);
  // A second step from the maximum must stay there rather than wrap to a negative time.
  desk().advance(k_max);
  EXPECT_EQ(desk().state()["clockMs"], k_max);
  EXPECT_EQ(desk().state()["windows"][0]["title"], "Example - Sim Browser");
  ASSERT_TRUE(desk().apply_action(Json{{"do", "advance_clock"}, {"ms", k_max}}));
  EXPECT_EQ(m_platform.clock().now_ms(), k_max);
}

TEST_F(SimDesktopTest, APageWithTextFocusesItsDocumentWhichCopiesButIgnoresTyping) {
  load(R"({"windows": [{"hwnd": 1, "browser": {"url": "about:blank", "page_delay_ms": 10,
           "pages": {"https://example.com/r": {"title": "Report", "text": "Total $5"}}}}]})");
  EXPECT_EQ(desk().window(1)->focused, -1);  // a page without text keeps no focus
  keys({{vk::k_control, false}, {'L', false}, {'L', true}, {vk::k_control, true}});
  type(u"https://example.com/r");
  key(vk::k_return);
  desk().advance(10);
  // Taken after the page has loaded, because loading rebuilds the element tree.
  const SimWindow& w = *desk().window(1);
  ASSERT_GT(w.focused, 0);
  EXPECT_EQ(w.elements[static_cast<std::size_t>(w.focused)].control_type, control_type::k_document);
  EXPECT_EQ(value_of(1, "Report"), "Total $5");
  // The document can be selected but not edited, so characters and Backspace leave its text alone
  // while Ctrl+A and Ctrl+C still work.
  type(u"typed");
  keys({{vk::k_back, false}, {vk::k_back, true}});
  EXPECT_EQ(value_of(1, "Report"), "Total $5");
  keys({{vk::k_control, false}, {'A', false}, {'A', true}, {'C', false}, {'C', true}, {vk::k_control, true}});
  EXPECT_EQ(m_platform.clipboard().text(), "Total $5");
}

TEST(TextCodec, ConversionsReplaceInvalidInput) {
  // A surrogate without its partner becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(utf16_to_utf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf16_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  // The lead byte C3 lacks its second byte and gives one replacement character.
  EXPECT_EQ(utf8_to_utf16("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate is invalid
}

}  // namespace
}  // namespace halyx::platform::sim
