/*
 * Guards the command table against accidental edits by checking its size, the uniqueness of its
 * names, the count for each permission, the placement of each row and exact name lookup. The
 * expected numbers and lists are written out by hand, so adding, removing or moving a command
 * means changing them too.
 */
#include "framework/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace halyx {
namespace {

TEST(CommandTable, HoldsFiftySevenUniqueCommandsWithTheirPermissionCounts) {
  const auto& table = command_table();
  EXPECT_EQ(table.size(), 57u);
  std::set<std::string_view> names;
  std::map<Permission, int> per_permission;
  for (const auto& entry : table) {
    // insert reports false in second when the name is already in the set, which exposes a
    // duplicate row.
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    ++per_permission[entry.permission];
  }
  // The six counts add up to the table size: 4 + 22 + 19 + 1 + 10 + 1 = 57.
  EXPECT_EQ(per_permission[Permission::AgentBridge], 4);
  EXPECT_EQ(per_permission[Permission::DesktopAutomation], 22);
  EXPECT_EQ(per_permission[Permission::PrivateWorkspaces], 19);
  EXPECT_EQ(per_permission[Permission::ProviderHttp], 1);
  EXPECT_EQ(per_permission[Permission::Tailor], 10);
  EXPECT_EQ(per_permission[Permission::UpdateChecker], 1);
}

TEST(CommandTable, PlacesEveryCommandWhereItRuns) {
  const std::set<std::string_view> inline_commands = {
      "list_native_windows", "focus_native_window", "navigate_browser_to_url", "type_text_native",
      "click_screen_native", "scroll_native",       "capture_ui_element_at",   "resolve_ui_element",
      "probe_ui_element",    "uia_post_state",      "list_native_dialogs",     "environment_create_root"};
  const std::set<std::string_view> task_commands = {"provider_http_request", "native_fetch_head"};
  const std::set<std::string_view> async_commands = {"environment_launch_browser", "cdp_http_get_json",
                                                     "tailor_pick_paths"};
  std::map<Placement, int> counts;
  for (const auto& entry : command_table()) {
    ++counts[entry.placement];
    // A name in none of the three sets is expected to be a Handler, so a new command with another
    // placement fails here until it is listed.
    const Placement expected = inline_commands.contains(entry.name)  ? Placement::Inline
                               : task_commands.contains(entry.name)  ? Placement::Task
                               : async_commands.contains(entry.name) ? Placement::Async
                                                                     : Placement::Handler;
    EXPECT_EQ(entry.placement, expected) << entry.name;
  }
  EXPECT_EQ(counts[Placement::Inline], 12);
  // What remains of the 57 after 12 inline, 2 task and 3 async commands.
  EXPECT_EQ(counts[Placement::Handler], 40);
  EXPECT_EQ(counts[Placement::Task], 2);
  EXPECT_EQ(counts[Placement::Async], 3);
}

TEST(CommandTable, LooksNamesUpExactly) {
  EXPECT_NE(find_command("list_native_windows"), nullptr);
  EXPECT_EQ(find_command("List_Native_Windows"), nullptr);
  EXPECT_EQ(find_command("list_native_windows "), nullptr);
}

}  // namespace
}  // namespace halyx
