#pragma once
// The 57 application commands as data: name, permission, where the body runs and the arguments
// read in order. Tests read this table to check counts and placement.

#include <span>
#include <string_view>
#include <vector>

#include "framework/command_args.h"

namespace halyx {

enum class Permission {
  DesktopAutomation,
  PrivateWorkspaces,
  Tailor,
  AgentBridge,
  ProviderHttp,
  UpdateChecker,
};

// inline and handler run on the main thread; task and async on the runtime's pool.
enum class Placement { Inline, Handler, Task, Async };

struct CommandEntry {
  std::string_view name;
  Permission permission;
  Placement placement;
  std::vector<ArgDeclaration> args;
};

std::string_view permission_id(Permission permission);
std::span<const Permission> all_permissions();
const std::vector<CommandEntry>& command_table();
const CommandEntry* find_command(std::string_view name);

}  // namespace halyx
