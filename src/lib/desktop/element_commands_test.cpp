/*
 * Drives the element commands end to end, as JSON requests against a simulated desktop, and checks
 * both the answers and the cleanup. Each test loads the same form, may move the focus or inject a
 * failure, and then invokes commands by name. The release checks come after the invocations,
 * because they look at what the finished commands left behind.
 */
#include "desktop/element_commands.h"

#include <string>
#include <vector>

#include "framework/ipc_message.h"
#include "testing/desktop_fixture.h"

namespace halyx::desktop {
namespace {

// Gives the tests below their own suite name; the simulated desktop and the invoke helpers come
// from the fixture.
class ElementCommandsTest : public testing::DesktopFixture {};

// Five containers lie between the edits and the window, which uses up the ancestor limit exactly.
// The group's blank name must come out as null. Element rects are offset by the window's origin,
// so the email field at 10,10 is at 110,110 on the screen.
constexpr const char* k_form = R"({"windows": [{"hwnd": 1, "title": "Form", "class": "FormWindow",
  "rect": [100, 100, 600, 400], "elements": [
    {"type": "pane", "name": "p1", "rect": [0, 0, 600, 400], "children": [
      {"type": "pane", "name": "p2", "rect": [0, 0, 600, 400], "children": [
        {"type": "group", "name": "  ", "rect": [0, 0, 600, 400], "children": [
          {"type": "pane", "name": "p4", "rect": [0, 0, 600, 400], "children": [
            {"type": "pane", "name": "p5", "rect": [0, 0, 600, 400], "children": [
              {"type": "edit", "id": "email", "name": " Email ", "class": "", "rect": [10, 10, 200, 20],
               "value": "ada@example.com"},
              {"type": "edit", "id": "pw", "name": "Password", "rect": [10, 40, 200, 20], "value": "hunter2",
               "password": true},
              {"type": "edit", "id": "pin", "name": "PIN", "rect": [10, 70, 200, 20], "value": "0000",
               "fail": ["isPassword", "name"]}]}]}]}]}]}]}],
  "foreground": 1})";

TEST_F(ElementCommandsTest, CaptureDescribesThePointWithFiveAncestors) {
  load(k_form);
  // 115,115 falls inside the email field, which spans 110 to 310 across and 110 to 130 down.
  const Json element = invoke_ok(R"({"cmd":"capture_ui_element_at","args":{"screenX":115,"screenY":115}})");
  expect_released();
  EXPECT_EQ(element, Json::parse(R"({"automationId":"email","name":" Email ","controlType":"edit","className":null,
    "frameworkId":"Win32","ancestorPath":[{"controlType":"pane","name":"p5"},{"controlType":"pane","name":"p4"},
    {"controlType":"group","name":null},{"controlType":"pane","name":"p2"},{"controlType":"pane","name":"p1"}],
    "bounds":{"x":110,"y":110,"width":200,"height":20}})"));
  EXPECT_EQ(invoke_ok(R"({"cmd":"capture_ui_element_at","args":{"screenX":5000,"screenY":5}})"), nullptr);
  // Even with an element under the point, a failing lookup must answer null and not an error.
  desk().inject_failure("ElementFromPoint", "Unspecified error (0x80004005)");
  EXPECT_EQ(invoke_ok(R"({"cmd":"capture_ui_element_at","args":{"screenX":115,"screenY":115}})"), nullptr);
  expect_released();
}

TEST_F(ElementCommandsTest, PostStateNeverCarriesAPasswordValue) {
  load(k_form);
  struct Case {
    const char* focus;
    Json value;
    Json is_password;
  };
  // The pin field's IsPassword read fails, so its flag is null and its value must be withheld just
  // like that of the real password field.
  const Case cases[] = {{"email", "ada@example.com", false}, {"pw", nullptr, true}, {"pin", nullptr, nullptr}};
  for (const auto& c : cases) {
    desk().window(1)->focused = platform::sim::find_element(*desk().window(1), c.focus);
    const Json state = invoke_ok(R"({"cmd":"uia_post_state","args":{"hwnd":1}})");
    expect_released();
    EXPECT_EQ(state["focused"]["value"], c.value) << c.focus;
    EXPECT_EQ(state["focused"]["isPassword"], c.is_password) << c.focus;
    EXPECT_EQ(state["focused"]["identity"]["automationId"], c.focus);
    // Probes describe the element without walking its parents, so the path is an empty array.
    EXPECT_EQ(state["focused"]["identity"]["ancestorPath"], Json::array());
    EXPECT_EQ(state["root"]["identity"]["name"], "Form");
    EXPECT_EQ(state["root"]["visible"], true);
  }
  // No window has handle 77; the command still succeeds, with a null root.
  EXPECT_EQ(invoke_ok(R"({"cmd":"uia_post_state","args":{"hwnd":77}})")["root"], nullptr);
}

TEST_F(ElementCommandsTest, PostStateProbesKeepTheirKeyOrder) {
  load(k_form);
  desk().window(1)->focused = platform::sim::find_element(*desk().window(1), "email");
  // Parsed as OrderedJson so that the keys keep the order they have on the wire.
  const auto wire = OrderedJson::parse(outcome_wire_text(invoke(R"({"cmd":"uia_post_state","args":{"hwnd":1}})")));
  expect_released();
  const std::vector<std::string> probe_keys = {"identity", "enabled", "visible", "value", "isPassword"};
  for (const char* part : {"root", "focused"}) {
    std::vector<std::string> keys;
    for (const auto& item : wire["value"][part].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, probe_keys) << part;
  }
}

TEST_F(ElementCommandsTest, EveryComInitialisationOutcomeEndsBalanced) {
  load(k_form);
  for (const char* mode : {"", "already", "other_model", "failed"}) {
    // Clears the previous round's injection so that each mode is tested alone.
    desk().clear_failures();
    if (*mode) desk().inject_failure("CoInitializeEx", mode);
    invoke_ok(R"({"cmd":"uia_post_state","args":{"hwnd":1}})");
    invoke_ok(R"({"cmd":"resolve_ui_element","args":{"hwnd":1,"locator":{"automationId":"email"}}})");
    EXPECT_EQ(desk().com_balance(), 0) << mode;
    EXPECT_EQ(desk().live_uia_objects(), 0) << mode;
  }
  desk().clear_failures();
  desk().inject_failure("UiaCreate", "Class not registered (0x80040154)");
  EXPECT_EQ(invoke_error(R"({"cmd":"uia_post_state","args":{"hwnd":1}})"),
            "UIA init: Class not registered (0x80040154)");
  expect_released();
}

TEST_F(ElementCommandsTest, ProbeUsesTheLocatorSearch) {
  load(k_form);
  const Json match = invoke_ok(R"({"cmd":"probe_ui_element","args":{"hwnd":1,"locator":{"automationId":"email"}}})");
  EXPECT_EQ(match["found"], true);
  EXPECT_EQ(match["matchedName"], " Email ");  // kept untrimmed
  // The centre of the email field: 110 + 200 / 2 = 210 and 110 + 20 / 2 = 120.
  EXPECT_EQ(match["screenX"], 210);
  EXPECT_EQ(match["screenY"], 120);
}

}  // namespace
}  // namespace halyx::desktop
