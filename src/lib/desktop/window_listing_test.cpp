/*
 * Runs both listing commands against simulated desktops described in JSON and checks which windows
 * survive the filters, what their records hold and in which key order they reach the page. Most
 * tests read the reply as JSON, where key order does not matter; the last one compares the wire
 * text itself. Each test must load its desktop before it invokes a command.
 */
#include "desktop/window_listing.h"

#include "testing/desktop_fixture.h"

namespace halyx::desktop {
namespace {

class WindowListingTest : public testing::DesktopFixture {};

// Windows 11 to 13 vary the title and class, 14 has lost its process, 15 is hidden, 16 has a
// parent, 17 and 18 have an owner, 19 has no readable rect, and 20 and 21 lie on either side of
// the dialog size limit. Window 22 is the plain case that belongs in the window listing only.
// Changing an entry affects both tests that load this desktop.
constexpr const char* k_desktop = R"({
  "windows": [
    {"hwnd": 10, "title": "  Report.txt - Editor \t", "process": "editor.exe", "rect": [10, 20, 300, 200]},
    {"hwnd": 11, "title": "", "class": " ToolWindowClass ", "process": "tool.exe", "rect": [0, 0, 50, 50]},
    {"hwnd": 12, "title": "   ", "process": "blank.exe"},
    {"hwnd": 13, "title": "", "class": "", "process": "noclass.exe"},
    {"hwnd": 14, "title": "Gone", "pid": 999, "process_gone": true},
    {"hwnd": 15, "title": "Hidden", "visible": false},
    {"hwnd": 16, "title": "Child", "parent": 10},
    {"hwnd": 17, "title": "Message", "class": "#32770", "owner": 10, "rect": [50, 50, 200, 100]},
    {"hwnd": 18, "title": "Owned tool", "owner": 10, "popup": false, "rect": [60, 60, 100, 100]},
    {"hwnd": 19, "title": "No rect", "rect_fails": true},
    {"hwnd": 20, "title": "Tiny", "class": "#32770", "rect": [0, 0, 39, 20]},
    {"hwnd": 21, "title": "Free dialog", "class": "#32770", "rect": [0, 0, 40, 20]},
    {"hwnd": 22, "title": "Plain window", "class": "Other", "rect": [0, 0, 400, 400]}
  ],
  "foreground": 17
})";

TEST_F(WindowListingTest, KeepsVisibleTopLevelWindowsWithTheirListingTitles) {
  load(k_desktop);
  const Json rows = invoke_ok(R"({"cmd":"list_native_windows"})");
  std::vector<std::pair<std::int64_t, std::string>> seen;
  for (const auto& row : rows) seen.emplace_back(row["hwnd"].get<std::int64_t>(), row["title"].get<std::string>());
  // 12 and 13 end up without a title, 15 is invisible, 16 has a parent and 19 has no rect. 17 is
  // missing because an owned popup reports its owner as parent; 18 turns `popup` off and stays.
  // The dialog size limit does not apply here, so 20 stays too.
  const std::vector<std::pair<std::int64_t, std::string>> expected = {
      {10, "Report.txt - Editor"}, {11, "[ToolWindowClass]"}, {14, "Gone"}, {18, "Owned tool"}, {20, "Tiny"},
      {21, "Free dialog"},         {22, "Plain window"}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(rows[0]["processName"], "editor.exe");
  EXPECT_EQ(rows[0]["x"], 10);
  EXPECT_EQ(rows[0]["y"], 20);
  EXPECT_EQ(rows[0]["width"], 300);
  EXPECT_EQ(rows[0]["height"], 200);
  // No name is found for the process that is gone, so the name is built from the pid.
  EXPECT_EQ(rows[2]["processName"], "pid_999");
  EXPECT_EQ(rows[2]["pid"], 999);
}

TEST_F(WindowListingTest, InvalidUtf16InATitleIsReplaced) {
  // 55296 is 0xD800, a high surrogate, and 66 is no low surrogate to complete the pair. The lone
  // unit becomes U+FFFD, which is EF BF BD in UTF-8, and the letters around it survive.
  load(R"({"windows": [{"hwnd": 5, "title_utf16": [65, 55296, 66]}]})");
  const Json rows = invoke_ok(R"({"cmd":"list_native_windows"})");
  ASSERT_EQ(rows.size(), 1u);
  // The literal is split because a B right after \xBD would be read as another hex digit of the
  // escape.
  EXPECT_EQ(rows[0]["title"],
            "A\xEF\xBF\xBD"
            "B");
}

TEST_F(WindowListingTest, ListsOwnedWindowsAndStandardDialogsOfUsableSize) {
  load(k_desktop);
  const Json list = invoke_ok(R"({"cmd":"list_native_dialogs"})");
  EXPECT_EQ(list["foregroundHwnd"], 17);
  std::vector<std::int64_t> handles;
  // 17 and 18 qualify through their owner, 21 through its class alone at exactly 40 × 20. 22 has
  // neither.
  for (const auto& row : list["dialogs"]) handles.push_back(row["hwnd"].get<std::int64_t>());
  // 16 is a child of 10 but is owned by nobody; 20 is below 40 × 20.
  EXPECT_EQ(handles, (std::vector<std::int64_t>{17, 18, 21}));
  const Json& message = list["dialogs"][0];
  EXPECT_EQ(message["ownerHwnd"], 10);
  EXPECT_EQ(message["className"], "#32770");
  EXPECT_EQ(message["isForeground"], true);
  EXPECT_EQ(message["enabled"], true);
  EXPECT_EQ(message["ownerEnabled"], true);
  // A dialog without an owner reports handle 0 instead of leaving the key out.
  EXPECT_EQ(list["dialogs"][2]["ownerHwnd"], 0);
  EXPECT_EQ(list["dialogs"][2]["isForeground"], false);
}

TEST_F(WindowListingTest, AModalDialogShowsItsOwnerDisabled) {
  load(R"({"windows": [
    {"hwnd": 2, "title": "Save As", "class": "#32770", "owner": 1, "modal": true, "rect": [0, 0, 300, 200]},
    {"hwnd": 1, "title": "Editor", "rect": [0, 0, 800, 600]}]})");
  const Json list = invoke_ok(R"({"cmd":"list_native_dialogs"})");
  // The editor has no owner and is no standard dialog, so it shows only through its dialog's
  // `ownerEnabled`.
  ASSERT_EQ(list["dialogs"].size(), 1u);
  EXPECT_EQ(list["dialogs"][0]["ownerEnabled"], false);
  EXPECT_EQ(list["dialogs"][0]["enabled"], true);
}

TEST_F(WindowListingTest, EnumerationFailureIsReportedByBothListings) {
  load(k_desktop);
  desk().inject_failure("EnumWindows", "Access is denied. (0x80070005)");
  EXPECT_EQ(invoke_error(R"({"cmd":"list_native_windows"})"), "EnumWindows failed: Access is denied. (0x80070005)");
  EXPECT_EQ(invoke_error(R"({"cmd":"list_native_dialogs"})"), "EnumWindows failed: Access is denied. (0x80070005)");
}

}  // namespace
}  // namespace halyx::desktop

namespace halyx::desktop {
namespace {

// The whole text is compared, so moving, renaming or adding a key in either record breaks this
// test. Box is absent from the window listing because it is a popup owned by window 3, and both
// windows share pid 42, so one process name serves both.
TEST_F(WindowListingTest, RepliesKeepTheRecordKeyOrderOnTheWire) {
  load(R"({"windows": [{"hwnd": 3, "title": "Only", "pid": 42, "process": "only.exe", "rect": [1, 2, 30, 40]},
                       {"hwnd": 4, "title": "Box", "pid": 42, "process": "only.exe", "owner": 3, "rect": [5, 6, 70, 80]}],
           "foreground": 4})");
  auto windows = invoke(R"({"cmd":"list_native_windows"})");
  ASSERT_TRUE(windows);
  EXPECT_EQ(windows->wire_text(),
            R"([{"hwnd":3,"title":"Only","processName":"only.exe","pid":42,"x":1,"y":2,"width":30,"height":40}])");
  auto dialogs = invoke(R"({"cmd":"list_native_dialogs"})");
  ASSERT_TRUE(dialogs);
  EXPECT_EQ(dialogs->wire_text(),
            R"({"foregroundHwnd":4,"dialogs":[{"hwnd":4,"ownerHwnd":3,"title":"Box","className":"SimWindow",)"
            R"("processName":"only.exe","pid":42,"x":5,"y":6,"width":70,"height":80,"isForeground":true,)"
            R"("enabled":true,"ownerEnabled":true}]})");
}

}  // namespace
}  // namespace halyx::desktop
