/*
 * Runs the locator and text searches against simulated desktops and checks which element wins,
 * with what score and at what point. Most tests load a scenario as JSON, send a command through
 * `resolve` or `find`, and compare the returned match with expected fields or with the whole empty
 * match. The scorer is also called directly, without a desktop, to pin its point table. Failure
 * tests inject an error into one named UI Automation call and show where the two searches differ:
 * the locator search chooses nothing, while the text search reports an error.
 */
#include "desktop/element_search.h"

#include "testing/desktop_fixture.h"

namespace halyx::desktop {
namespace {

// Both helpers address window 1, so a scenario used with them has to define hwnd 1. Both also call
// `expect_released` after the command, which makes it part of every search that goes through them.
class ElementSearchTest : public testing::DesktopFixture {
 protected:
  // The locator is spliced into the command as raw JSON text, so the caller passes a complete
  // object and controls its exact spelling, including unknown keys.
  Json resolve(const std::string& locator) {
    const Json match = invoke_ok(R"({"cmd":"resolve_ui_element","args":{"hwnd":1,"locator":)" + locator + "}}");
    expect_released();
    return match;
  }
  // The command is built as a Json value and then dumped, so queries with tabs or non-ASCII
  // letters are escaped correctly. Without a hint the `controlTypeHint` key is left out
  // altogether.
  Json find(const std::string& query, const char* hint = nullptr) {
    Json args = {{"hwnd", 1}, {"query", query}};
    if (hint) args["controlTypeHint"] = hint;
    const Json match = invoke_ok(Json({{"cmd", "find_ui_element_by_text"}, {"args", args}}).dump());
    expect_released();
    return match;
  }
};

// The complete reply when no element is chosen. Comparing against the whole object also proves
// that the keys are present as null and that the score is 0, not just that `found` is false.
const Json k_empty_match = Json::parse(R"({"found":false,"method":null,"screenX":null,"screenY":null,"bounds":null,
  "enabled":null,"offscreen":null,"matchedName":null,"score":0})");

TEST(LocatorScore, PointsFollowTheMatchedProperties) {
  struct Case {
    const char* locator;
    std::optional<std::string> id, name, type, class_name;
    std::int32_t score;
    std::optional<std::string> method;
  };
  // Name and type together give 45, a name alone 25, and a class adds 5, so the full match is 100
  // + 45 + 5 = 150. Type plus class without a name or id stays under the threshold of 25 and is
  // reported as 0 with no method. The ids "OK" and "ok" do not match, so the comparison is
  // case-sensitive.
  const Case cases[] = {
      {R"({"automationId":"ok"})", "ok", std::nullopt, "button", std::nullopt, 100, "uia_automation_id"},
      {R"({"automationId":"ok","name":"OK","controlType":"button","className":"Button"})", "ok", "OK", "button",
       "Button", 150, "uia_automation_id"},
      {R"({"name":"Save","controlType":"button"})", std::nullopt, "Save", "button", std::nullopt, 45, "uia_name_type"},
      {R"({"name":"Save","controlType":"button"})", std::nullopt, "Save", "menuitem", std::nullopt, 25,
       "uia_name_type"},
      {R"({"controlType":"button","className":"Button"})", std::nullopt, "Save", "button", "Button", 0, std::nullopt},
      {R"({"name":""})", std::nullopt, std::nullopt, "button", std::nullopt, 0, std::nullopt},
      {R"({"automationId":"OK"})", "ok", std::nullopt, "button", std::nullopt, 0, std::nullopt},
      {R"({"name":"Save","className":"Button"})", std::nullopt, "Save", "button", "Button", 30, "uia_name_type"},
  };
  for (const auto& c : cases) {
    auto locator = decode_locator(Json::parse(c.locator));
    // An assertion, not an expectation, because the next line dereferences the decoded locator.
    ASSERT_TRUE(locator);
    const LocatorScore score = score_locator(*locator, c.id, c.name, c.type, c.class_name);
    EXPECT_EQ(score.score, c.score) << c.locator;
    EXPECT_EQ(score.method, c.method) << c.locator;
  }
}

TEST_F(ElementSearchTest, TheAutomationIdMatchEndsTheWalk) {
  load(R"({"windows": [{"hwnd": 1, "title": "W", "rect": [0, 0, 500, 500], "elements": [
    {"type": "button", "id": "ok", "name": "Other", "rect": [10, 10, 20, 10]},
    {"type": "button", "id": "ok", "name": "OK", "class": "Button", "rect": [100, 100, 40, 20]}]}]})");
  const Json match = resolve(R"({"automationId":"ok","name":"OK","controlType":"button","className":"Button"})");
  EXPECT_EQ(match["method"], "uia_automation_id");
  EXPECT_EQ(match["score"], 105);  // the first element: id 100 + type 5; the 150 after it is never seen
  // This element has no clickable point, so the centre of its rectangle is used: 10 + 20 / 2 = 20
  // across and 10 + 10 / 2 = 15 down.
  EXPECT_EQ(match["screenX"], 20);
  EXPECT_EQ(match["screenY"], 15);
}

TEST_F(ElementSearchTest, TiesKeepTheEarlierElementAndWeakLocatorsMatchNothing) {
  load(R"({"windows": [{"hwnd": 1, "title": "W", "rect": [0, 0, 500, 500], "elements": [
    {"type": "button", "name": "Save", "class": "Button", "rect": [10, 10, 20, 10], "clickable": [1, 2]},
    {"type": "button", "name": "Save", "class": "Button", "rect": [50, 50, 20, 10]}]}]})");
  // Both buttons score 45, and the bounds show that the first was kept. Its clickable point (1, 2)
  // lies outside its own rectangle, so getting it back proves that a clickable point is preferred
  // to the centre, which would be (20, 15).
  const Json match = resolve(R"({"name":"Save","controlType":"button"})");
  EXPECT_EQ(match, Json::parse(R"({"found":true,"method":"uia_name_type","screenX":1,"screenY":2,
    "bounds":{"x":10,"y":10,"width":20,"height":10},"enabled":true,"offscreen":false,"matchedName":"Save","score":45})"));
  // Type and class match on both buttons, yet without a name or id they are too weak to choose
  // either.
  EXPECT_EQ(resolve(R"({"controlType":"button","className":"Button"})"), k_empty_match);
  EXPECT_EQ(resolve(R"({"name":""})"), k_empty_match);
}

TEST_F(ElementSearchTest, OnlyTheFirst8000ElementsAreExamined) {
  // The window itself counts as the first element of its subtree: 1 + 7998 fillers + 1 makes
  // "last-examined" number 8000 and "beyond" number 8001, just past the cap.
  load(R"({"windows": [{"hwnd": 1, "title": "W", "rect": [0, 0, 500, 500], "elements": [
    {"repeat": 7998, "element": {"type": "text", "name": "filler {n}"}},
    {"type": "button", "id": "last-examined", "rect": [0, 0, 10, 10]},
    {"type": "button", "id": "beyond", "rect": [0, 0, 10, 10]}]}]})");
  EXPECT_EQ(resolve(R"({"automationId":"last-examined"})")["score"], 100);
  EXPECT_EQ(resolve(R"({"automationId":"beyond"})"), k_empty_match);
}

TEST_F(ElementSearchTest, LocatorSearchFailuresChooseNothingButAMissingWindowFails) {
  load(R"({"windows": [{"hwnd": 1, "title": "W", "elements": [{"type": "button", "id": "ok"}]}]})");
  for (const char* call : {"CreateTrueCondition", "FindAll", "ElementArrayLength"}) {
    desk().inject_failure(call, "Unspecified error (0x80004005)");
    // Without the injected failure this locator would score 100, so the empty match comes from the
    // failure alone.
    EXPECT_EQ(resolve(R"({"automationId":"ok"})"), k_empty_match) << call;
    desk().clear_failures();
  }
  // An empty locator is valid, so the only thing wrong here is the handle.
  EXPECT_EQ(invoke_error(R"({"cmd":"probe_ui_element","args":{"hwnd":99,"locator":{}}})"),
            "ElementFromHandle(99): Invalid window handle. (0x80070578)");
  desk().inject_failure("UiaCreate", "Class not registered (0x80040154)");
  EXPECT_EQ(invoke_error(R"({"cmd":"resolve_ui_element","args":{"hwnd":1,"locator":{}}})"),
            "UIA init: Class not registered (0x80040154)");
  expect_released();
}

TEST_F(ElementSearchTest, LocatorDecodingErrors) {
  load(R"({"windows": [{"hwnd": 1, "title": "W"}]})");
  // The last two cases fail inside a nested object, and the message still names only the inner
  // problem after the argument prefix.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"bounds":{"x":1,"y":2,"width":3}})", "missing field `height`"},
      {R"({"ancestorPath":[{"name":true}]})", "invalid type: boolean `true`, expected a string"},
  };
  for (const auto& [locator, message] : cases) {
    EXPECT_EQ(invoke_error(std::string(R"({"cmd":"resolve_ui_element","args":{"hwnd":1,"locator":)") + locator + "}}"),
              std::string("invalid args `locator` for command `resolve_ui_element`: ") + message);
  }
  // Unknown keys are ignored and every key is optional.
  EXPECT_EQ(resolve(R"({"unknown":1,"bounds":null,"ancestorPath":[]})"), k_empty_match);
}

// The names are picked to compete: three of them contain "save" but one equals it, the two Twins
// differ only in area (10000 against 100), and Ghost has no rectangle and is offscreen.
constexpr const char* k_text_window = R"({"windows": [{"hwnd": 1, "title": "W", "rect": [0, 0, 900, 900], "elements": [
  {"type": "button", "name": "Autosave settings", "rect": [0, 0, 10, 10]},
  {"type": "menuitem", "name": "Save As", "rect": [0, 20, 10, 10]},
  {"type": "button", "name": "Save", "rect": [100, 100, 80, 30]},
  {"type": "edit", "name": "Open Recent File List", "rect": [0, 300, 50, 20]},
  {"type": "text", "name": "ΌΣΟΣ", "rect": [0, 400, 50, 20]},
  {"type": "button", "name": "Twin", "rect": [0, 500, 100, 100]},
  {"type": "button", "name": "Twin", "rect": [0, 700, 10, 10]},
  {"type": "button", "name": "Ghost", "rect": null, "offscreen": true}]}]})";

TEST_F(ElementSearchTest, TextScoresFollowTheQuery) {
  load(k_text_window);
  struct Case {
    const char* query;
    const char* hint;
    const char* method;  // nullptr: nothing chosen
    const char* name;
  };
  // An exact name gives 40 + 5 = 45, while Ghost, offscreen and without a rectangle, stays at 40.
  // For "open recent file" the base is 41: a matching hint adds 15 for 56, and a different one
  // takes off 10 for 31. "Edit" counts as different from "edit".
  const Case cases[] = {
      {"Save", nullptr, "uia_text:45", "Save"},
      {"  SAVE  ", nullptr, "uia_text:45", "Save"},
      {"open recent file", nullptr, "uia_text:41", "Open Recent File List"},
      {"open recent file", "edit", "uia_text:56", "Open Recent File List"},
      {"open recent file", "button", "uia_text:31", "Open Recent File List"},
      {"open recent file", "Edit", "uia_text:31", "Open Recent File List"},
      {"Save", "Button", "uia_text:35", "Save"},  // 40 − 10 + 5: a hint is compared as given
      {"όσος", nullptr, "uia_text:45", "ΌΣΟΣ"},   // full lower-casing turns the final Σ into ς
      {"twin", nullptr, "uia_text:45", "Twin"},
      {"ghost", nullptr, "uia_text:40", "Ghost"},
      {"nothing here", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const Json match = find(c.query, c.hint);
    if (!c.method) {
      EXPECT_EQ(match, k_empty_match) << c.query;
      continue;
    }
    EXPECT_EQ(match["method"], c.method) << c.query;
    EXPECT_EQ(match["matchedName"], c.name) << c.query;
  }
  // Equal scores: the smaller rectangle wins.
  EXPECT_EQ(find("twin")["bounds"]["width"], 10);
  // Chosen, but with neither clickable point nor rectangle: not clickable.
  const Json ghost = find("ghost");
  // `found` is false although an element was chosen, so it cannot be used alone to tell this reply
  // from the empty match; the score can.
  EXPECT_EQ(ghost["found"], false);
  EXPECT_EQ(ghost["score"], 40);
  EXPECT_EQ(ghost["bounds"], nullptr);
}

TEST_F(ElementSearchTest, BlankQueriesNeverTouchUiAutomation) {
  load(k_text_window);
  desk().inject_failure("UiaCreate", "Class not registered (0x80040154)");
  // Creating the client is set to fail, so this call could not succeed if the query got that far.
  // The ideographic space U+3000 shows that trimming is not limited to ASCII blanks.
  EXPECT_EQ(find(" \t\u3000"), k_empty_match);
}

TEST_F(ElementSearchTest, TextSearchFailuresAreErrors) {
  load(k_text_window);
  const std::pair<const char*, const char*> cases[] = {
      {"CreateTrueCondition", "condition: Unspecified error (0x80004005)"},
      {"FindAll", "FindAll: Unspecified error (0x80004005)"},
      {"ElementFromHandle", "ElementFromHandle(1): Unspecified error (0x80004005)"},
  };
  for (const auto& [call, message] : cases) {
    desk().inject_failure(call, "Unspecified error (0x80004005)");
    EXPECT_EQ(invoke_error(R"({"cmd":"find_ui_element_by_text","args":{"hwnd":1,"query":"Save"}})"), message);
    // The error path has to pass the release check too, and `find` cannot be used for it because
    // it expects success.
    expect_released();
    desk().clear_failures();
  }
}

}  // namespace
}  // namespace halyx::desktop
