/*
 * Pins the size of the permission table and tries single names against it, both from the main
 * window on an application page and from origins that fail one of the two conditions.
 */
#include "framework/acl.h"

#include <gtest/gtest.h>

namespace halyx {
namespace {

const CallOrigin k_main{"main", true};

TEST(Acl, ResolvesTheApplicationAndPluginCommands) {
  const auto& acl = Acl::main_window();
  std::size_t plugin_commands = 0;
  for (const auto& name : acl.resolved())
    if (name.starts_with("plugin:") && !name.starts_with("plugin:credentials|")) ++plugin_commands;
  // Adding or removing a grant must be matched here. The total is 57 application commands, 110
  // plugin commands and 3 for credentials, which the loop above leaves out.
  EXPECT_EQ(plugin_commands, 110u);
  EXPECT_EQ(acl.resolved().size(), 57u + 110u + 3u);
}

TEST(Acl, AllowsTheGrantedNamesOnlyFromTheMainWindowOnOurPages) {
  const auto& acl = Acl::main_window();
  // The refused names include real-looking plugin commands, a change of case and a trailing blank,
  // since the lookup does no normalising.
  const std::pair<const char*, bool> cases[] = {
      {"plugin:window|title", true},
      {"plugin:store|set", true},
      {"plugin:shell|open", true},
      {"plugin:shell|execute", true},
      {"plugin:credentials|get_all", true},
      {"list_native_windows", true},
      {"plugin:window|set_title", false},
      {"plugin:window|set_size", false},
      {"plugin:webview|create_webview", false},
      {"plugin:shell|spawn", false},
      {"plugin:shell|kill", false},
      {"plugin:shell|stdin_write", false},
      {"List_native_windows", false},
      {"list_native_windows ", false},
      {"no_such_command", false},
  };
  for (const auto& [name, allowed] : cases) EXPECT_EQ(acl.allows(name, k_main), allowed) << name;
  EXPECT_FALSE(acl.allows("plugin:window|title", CallOrigin{"main", false}));
  EXPECT_FALSE(acl.allows("plugin:window|title", CallOrigin{"other", true}));
}

}  // namespace
}  // namespace halyx
