#include "platform/sim/sim_desktop.h"

#include <gtest/gtest.h>

#include "platform/sim/default_scenario.h"
#include "platform/sim/sim_platform.h"
#include "platform/text_codec.h"

namespace halyx::platform::sim {
namespace {

class SimDesktopTest : public ::testing::Test {
 protected:
  SimDesktop& desk() { return m_platform.desktop(); }
  void load(const char* text) {
    auto loaded = desk().load_scenario(Json::parse(text));
    ASSERT_TRUE(loaded) << loaded.error();
  }
  void keys(std::initializer_list<std::pair<std::uint16_t, bool>> events) {
    std::vector<InputEvent> batch;
    for (const auto& [vk, up] : events) batch.push_back(KeyEvent{vk, up, 0});
    ASSERT_EQ(desk().send(batch), batch.size());
  }
  void type(std::u16string_view text) {
    std::vector<InputEvent> batch;
    for (char16_t unit : text) {
      batch.push_back(UnicodeEvent{unit, false, 0});
      batch.push_back(UnicodeEvent{unit, true, 0});
    }
    ASSERT_EQ(desk().send(batch), batch.size());
  }
  Json value_of(WindowHandle hwnd, const char* element) {
    const Json state = desk().state();
    for (const auto& w : state["windows"])
      if (w["hwnd"] == hwnd) return w["values"].value(element, Json());
    return Json();
  }

  SimPlatform m_platform;
};

TEST_F(SimDesktopTest, ABadScenarioLeavesTheDesktopAsItWas) {
  load(R"({"windows": [{"hwnd": 1, "title": "Keep me"}]})");
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", "scenario: the scenario must be a JSON object"},
      {R"({"windows": [{"hwnd": 2, "elements": [{"type": "gizmo"}]}]})",
       "scenario: window 2.elements[0]: unknown control type \"gizmo\""},
      {R"({"windows": [{"hwnd": 2, "owner": 9}]})", "scenario: window 2: no owner window 9"},
      {R"({"windows": [{"hwnd": 2, "rect": [0, 0, 1]}]})", "scenario: window 2: a rectangle is [x, y, width, height]"},
      {R"({"windows": [{"hwnd": 2}, {"hwnd": 2}]})", "scenario: window handle 2 is taken"},
      {R"({"focus_lock": "sometimes"})", "scenario: focus_lock: unknown mode \"sometimes\""},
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
  ASSERT_EQ(w.elements.size(), 7u);
  EXPECT_EQ(w.elements[5].name, "Item 3");
  EXPECT_EQ(w.elements[6].name, "label 3");
  EXPECT_EQ(w.elements[5].rect->top, 60);
  EXPECT_EQ(w.elements[6].parent, 5);
  EXPECT_EQ(w.elements[0].subtree_end, 7);
}

TEST_F(SimDesktopTest, TheBuiltInDesktopHasTheFourWindows) {
  ASSERT_TRUE(desk().load_scenario(builtin_scenario()));
  std::vector<std::string> titles;
  for (auto h : desk().z_order()) titles.push_back(utf16_to_utf8(desk().text(h, 511)));
  EXPECT_EQ(titles, (std::vector<std::string>{"Untitled - Editor", "New Tab - Sim Browser", "Inbox - Mail",
                                              "Corvanthe Halyx"}));
  EXPECT_EQ(desk().process_names({desk().process_id(65568)}).begin()->second, "simbrowser.exe");
  EXPECT_EQ(desk().thread_id(65600), desk().current_thread_id());
}

TEST_F(SimDesktopTest, SelectAllAndCopyUseTheClipboardButNeverForPasswords) {
  load(R"({"windows": [{"hwnd": 1, "elements": [
    {"type": "edit", "id": "name", "value": "Ada"},
    {"type": "edit", "id": "secret", "value": "hunter2", "password": true}], "focused": "name"}]})");
  keys({{vk::k_control, false}, {'A', false}, {'A', true}, {'C', false}, {'C', true}, {vk::k_control, true}});
  EXPECT_EQ(m_platform.clipboard().text(), "Ada");
  type(u"Grace");  // replaces the selection
  EXPECT_EQ(value_of(1, "name"), "Grace");
  keys({{vk::k_tab, false}, {vk::k_tab, true}});
  keys({{vk::k_control, false}, {'A', false}, {'A', true}, {'C', false}, {'C', true}, {vk::k_control, true}});
  EXPECT_EQ(m_platform.clipboard().text(), "Ada");
  EXPECT_EQ(value_of(1, "secret"), nullptr);  // the state route never shows a password
  keys({{vk::k_control, false}, {'V', false}, {'V', true}, {vk::k_control, true}});
  EXPECT_EQ(desk().window(1)->elements[2].value, "Ada");
}

TEST_F(SimDesktopTest, EscapeClosesAModalDialogAndReturnsToTheOwner) {
  load(R"({"windows": [{"hwnd": 2, "title": "Save As", "owner": 1, "modal": true}, {"hwnd": 1, "title": "Editor"}],
           "foreground": 2})");
  EXPECT_FALSE(desk().is_enabled(1));
  keys({{vk::k_escape, false}, {vk::k_escape, true}});
  EXPECT_EQ(desk().window(2), nullptr);
  EXPECT_TRUE(desk().is_enabled(1));
  EXPECT_EQ(desk().foreground(), 1);
}

TEST_F(SimDesktopTest, OwnedPopupsAnswerTheirOwnerAsParent) {
  load(R"({"windows": [{"hwnd": 3, "owner": 1, "popup": true}, {"hwnd": 2, "owner": 1, "popup": false},
                       {"hwnd": 4, "parent": 1}, {"hwnd": 1}]})");
  EXPECT_EQ(desk().parent(3), 1);
  EXPECT_EQ(desk().parent(2), 0);
  EXPECT_EQ(desk().owner(2), 1);
  EXPECT_EQ(desk().parent(4), 1);
}

TEST_F(SimDesktopTest, InputBudgetAcceptsOnlyWhatIsLeft) {
  load(R"({"windows": [{"hwnd": 1}], "input_budget": 3})");
  std::vector<InputEvent> batch(5, KeyEvent{'X', false, 0});
  EXPECT_EQ(desk().send(batch), 3u);
  EXPECT_EQ(desk().send(batch), 0u);
}

TEST(TextCodec, ConversionsReplaceInvalidInput) {
  EXPECT_EQ(utf16_to_utf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf16_to_utf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(utf8_to_utf16("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate is invalid
}

}  // namespace
}  // namespace halyx::platform::sim
