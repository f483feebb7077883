/*
 * Runs the dialog summary through the complete `uia_dialog_summary` command against a simulated
 * desktop. Each test loads a scenario of windows and elements, sends the command as JSON text and
 * compares the reply or the error. Together they pin down the text rules, the caps, the state of
 * controls, the key order, the modal search and the error messages.
 */
#include "desktop/dialog_summary.h"

#include <string>
#include <vector>

#include "framework/ipc_message.h"
#include "testing/desktop_fixture.h"

namespace halyx::desktop {
namespace {

class DialogSummaryTest : public testing::DesktopFixture {
 protected:
  // Sends the command as text instead of calling `summarize_dialog`, so the argument decoding and
  // the binding are tested too.
  Json summary(bool modal_only) {
    const Json out = invoke_ok(std::string(R"({"cmd":"uia_dialog_summary","args":{"hwnd":1,"modalDescendantOnly":)") +
                               (modal_only ? "true" : "false") + "}}");
    expect_released();
    return out;
  }
};

// Walks through the text rules in one scenario. "x" is too short, the second "Same" repeats the
// trimmed first one, the hidden label is off screen, and the document shows its value and not its
// name. Three texts are kept before the numbered lines, so 37 of the 45 lines fit under the cap of
// 40 and the other eight set `truncated`.
TEST_F(DialogSummaryTest, TextsAreShortenedDeduplicatedAndCapped) {
  Json scenario = Json::parse(R"({"windows": [{"hwnd": 1, "title": "Confirm", "class": "#32770",
    "rect": [0, 0, 400, 300], "elements": [
      {"type": "text", "name": "x"},
      {"type": "text", "name": "  Same  "},
      {"type": "text", "name": "Same"},
      {"type": "text", "name": "Hidden label", "offscreen": true},
      {"type": "document", "name": "Doc name", "value": "Document body"},
      {"repeat": 45, "element": {"type": "text", "name": "Line {n}"}}]}]})");
  // Goes in at the front, so the shortened text is expected at index 0.
  scenario["windows"][0]["elements"].insert(scenario["windows"][0]["elements"].begin(),
                                            Json{{"type", "text"}, {"name", std::string(300, 'w')}});
  load(scenario);
  const Json out = summary(false);
  EXPECT_EQ(out["found"], true);
  EXPECT_EQ(out["title"], "Confirm");
  EXPECT_EQ(out["controlType"], "window");
  ASSERT_EQ(out["texts"].size(), 40u);
  EXPECT_EQ(out["texts"][0], std::string(240, 'w') + "…");
  EXPECT_EQ(out["texts"][1], "Same");
  EXPECT_EQ(out["texts"][2], "Document body");
  EXPECT_EQ(out["texts"][3], "Line 1");
  EXPECT_EQ(out["truncated"], true);
  // The window, the six single elements and the 45 lines; elements left out of the texts are
  // counted as well.
  EXPECT_EQ(out["elementCount"], 1 + 6 + 45);
}

TEST_F(DialogSummaryTest, ControlsCarryTheirStateAndPasswordsStayHidden) {
  load(R"({"windows": [{"hwnd": 1, "title": "Sign in", "class": "#32770", "rect": [10, 10, 400, 300], "elements": [
      {"type": "edit", "id": "user", "name": "User", "rect": [10, 10, 100, 20], "value": "ada"},
      {"type": "edit", "id": "pass", "name": "Password", "rect": [10, 40, 100, 20], "value": "hunter2", "password": true},
      {"type": "edit", "id": "unknown", "name": "PIN", "rect": [10, 70, 100, 20], "value": "1234", "fail": ["isPassword"]},
      {"type": "edit", "rect": [10, 100, 100, 20], "value": ""},
      {"type": "button", "rect": [10, 130, 50, 20]},
      {"type": "button", "id": "ok", "name": "OK", "rect": [10, 160, 50, 20], "enabled": false}]}],
    "foreground": 1})");
  ASSERT_TRUE(desk().apply_action({{"do", "set_element"}, {"hwnd", 1}, {"element", "user"}}));
  // Puts the focus on the "User" edit, the one control expected to report `focused` as true.
  desk().window(1)->focused = 1;
  const Json controls = summary(false)["controls"];
  ASSERT_EQ(controls.size(), 5u);  // the unnamed button is dropped, the unnamed edit kept
  // Element positions are relative to the window: its origin (10, 10) plus (10, 10) gives bounds
  // at (20, 20). The click point is the centre of the 100 by 20 box, so 20 + 50 = 70 and 20 + 10 =
  // 30.
  EXPECT_EQ(controls[0], Json::parse(R"({"controlType":"edit","name":"User","automationId":"user","enabled":true,
    "screenX":70,"screenY":30,"bounds":{"x":20,"y":20,"width":100,"height":20},"value":"ada","focused":true,
    "isPassword":false})"));
  struct Case {
    std::size_t index;
    Json is_password;
    Json value;
  };
  // A password edit, an edit whose flag cannot be read, and a plain edit.
  const Case cases[] = {{1, true, nullptr}, {2, nullptr, nullptr}, {0, false, "ada"}};
  for (const auto& c : cases) {
    EXPECT_EQ(controls[c.index]["isPassword"], c.is_password) << c.index;
    EXPECT_EQ(controls[c.index]["value"], c.value) << c.index;
  }
  // Index 3 is the edit without a name. The unnamed button after it is dropped, which moves "OK"
  // up to index 4.
  EXPECT_EQ(controls[3]["name"], nullptr);
  EXPECT_EQ(controls[3]["focused"], false);
  EXPECT_EQ(controls[4]["enabled"], false);
}

TEST_F(DialogSummaryTest, ControlsKeepTheirKeyOrder) {
  load(R"({"windows": [{"hwnd": 1, "title": "Sign in", "class": "#32770", "rect": [10, 10, 400, 300], "elements": [
      {"type": "edit", "id": "pass", "name": "Password", "rect": [10, 40, 100, 20], "value": "x", "password": true}]}]})");
  // Parsed as `OrderedJson` from the wire text, because the test is about the order in which the
  // keys are sent.
  const auto wire = OrderedJson::parse(
      outcome_wire_text(invoke(R"({"cmd":"uia_dialog_summary","args":{"hwnd":1,"modalDescendantOnly":false}})")));
  expect_released();
  std::vector<std::string> keys;
  for (const auto& item : wire["value"]["controls"][0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"controlType", "name", "automationId", "enabled", "screenX", "screenY",
                                            "bounds", "value", "focused", "isPassword"}));
}

TEST_F(DialogSummaryTest, SixtyControlsAtMost) {
  // All 65 buttons have names, so 60 fill the list and the remaining five set `truncated`.
  load(R"({"windows": [{"hwnd": 1, "title": "Many", "elements": [
      {"repeat": 65, "element": {"type": "button", "name": "B{n}"}}]}]})");
  const Json out = summary(false);
  EXPECT_EQ(out["controls"].size(), 60u);
  EXPECT_EQ(out["truncated"], true);
}

TEST_F(DialogSummaryTest, ModalDescendantSearch) {
  struct Case {
    const char* name;
    const char* elements;
    const char* found_title;  // nullptr: none found
  };
  // The first three cases are accepted through the modal flag, through the localized type, and
  // with an unknown rectangle. Each of the others breaks a single condition; the width of 39, for
  // example, is one below the minimum.
  const Case cases[] = {
      {"window pattern", R"([{"type": "pane", "name": "Sheet", "modal": true, "rect": [0, 0, 200, 100]}])", "Sheet"},
      {"localized type",
       R"([{"type": "custom", "name": "Popup", "localized_type": "Dialog", "rect": [0, 0, 200, 100]}])", "Popup"},
      {"unknown rect", R"([{"type": "group", "name": "Odd", "modal": true, "rect": null}])", "Odd"},
      {"too small", R"([{"type": "pane", "name": "Tiny", "modal": true, "rect": [0, 0, 39, 100]}])", nullptr},
      {"off screen",
       R"([{"type": "pane", "name": "Gone", "modal": true, "offscreen": true, "rect": [0, 0, 200, 100]}])", nullptr},
      {"wrong type", R"([{"type": "button", "name": "Btn", "modal": true, "rect": [0, 0, 200, 100]}])", nullptr},
      {"not modal", R"([{"type": "pane", "name": "Plain", "modal": false, "rect": [0, 0, 200, 100]}])", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The window itself is modal but is never its own candidate.
    load(Json{
        {"windows",
         Json::array({{{"hwnd", 1}, {"title", "Main"}, {"modal", true}, {"elements", Json::parse(c.elements)}}})}});
    const Json out = summary(true);
    if (c.found_title) {
      EXPECT_EQ(out["found"], true);
      EXPECT_EQ(out["title"], c.found_title);
    } else {
      // The count of 2 is the window and its one element. The whole reply is compared, so a
      // missing key would fail as well.
      EXPECT_EQ(out, Json::parse(R"({"found":false,"title":null,"controlType":null,"bounds":null,"texts":[],
        "controls":[],"elementCount":2,"truncated":false})"));
    }
  }
}

TEST_F(DialogSummaryTest, TheModalSearchLooksAtSixThousandCandidates) {
  // The pane follows the fillers. After 5999 of them it is candidate 6000, the last one examined;
  // after 6000 it is one place too far.
  for (const int fillers : {5999, 6000}) {
    load(Json{
        {"windows",
         Json::array(
             {{{"hwnd", 1},
               {"title", "Main"},
               {"elements",
                Json::array(
                    {{{"repeat", fillers}, {"element", {{"type", "text"}}}},
                     {{"type", "pane"}, {"name", "Late sheet"}, {"modal", true}, {"rect", {0, 0, 100, 100}}}})}}})}});
    const Json out = summary(true);
    EXPECT_EQ(out["found"], fillers == 5999) << fillers;
    if (fillers == 6000) {
      // The window, 6000 fillers and the pane: the count includes elements that the search did not
      // reach.
      EXPECT_EQ(out["elementCount"], 6002);
      EXPECT_EQ(out["truncated"], true);
    }
  }
}

TEST_F(DialogSummaryTest, FailuresAreErrors) {
  load(R"({"windows": [{"hwnd": 1, "title": "Main"}]})");
  // The scenario has only window 1, so handle 5 already fails when the root is looked up.
  EXPECT_EQ(invoke_error(R"({"cmd":"uia_dialog_summary","args":{"hwnd":5,"modalDescendantOnly":false}})"),
            "ElementFromHandle(5): Invalid window handle. (0x80070578)");
  // Here the modal search is on, so the error comes from the subtree fetched to find candidates.
  desk().inject_failure("FindAll", "Unspecified error (0x80004005)");
  EXPECT_EQ(invoke_error(R"({"cmd":"uia_dialog_summary","args":{"hwnd":1,"modalDescendantOnly":true}})"),
            "FindAll: Unspecified error (0x80004005)");
  // Removes the first injected failure, so that only the next one is in force.
  desk().clear_failures();
  desk().inject_failure("CreateTrueCondition", "Unspecified error (0x80004005)");
  // With the modal search off the error arises in the summary's own subtree call, so both users of
  // that helper are covered.
  EXPECT_EQ(invoke_error(R"({"cmd":"uia_dialog_summary","args":{"hwnd":1,"modalDescendantOnly":false}})"),
            "condition: Unspecified error (0x80004005)");
  expect_released();
}

}  // namespace
}  // namespace halyx::desktop
