#include "environment/environment_commands.h"

#include "environment/browser_detection.h"
#include "environment/browser_launch.h"
#include "environment/devtools_http.h"
#include "environment/host_file_bridge.h"
#include "environment/process_table.h"
#include "environment/workspace_files.h"
#include "environment/workspace_paths.h"
#include "framework/reply_of.h"

namespace halyx {

void bind_environment_commands(CommandRegistry& registry) {
  registry.bind("environment_create_root", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(create_workspace_root(args.text("environmentId")));
  });
  registry.bind("environment_write_meta", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(write_workspace_meta(args.text("environmentId"), args.text("json")));
  });
  registry.bind("environment_delete_root", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(delete_workspace_root(args.text("environmentId")));
  });
  registry.bind("environment_reset_profile", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(reset_workspace_profile(args.text("environmentId"), args.boolean("deleteFiles")));
  });
  registry.bind("environment_dir_size", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    auto size = workspace_dir_size(args.text("environmentId"));
    if (!size) return fail(size.error());
    return CommandReply(Json(*size));
  });
  registry.bind("environment_list_files", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    auto rows = list_workspace_files(args.text("environmentId"), args.optional_text("sub"));
    if (!rows) return fail(rows.error());
    Json list = Json::array();
    for (const auto& row : *rows) list.push_back(row.to_json());
    return CommandReply(std::move(list));
  });
  registry.bind("environment_write_file", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(write_workspace_file(args.text("environmentId"), args.text("relativePath"), args.text("contents")));
  });
  registry.bind("environment_read_file", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(
        read_workspace_file(args.text("environmentId"), args.text("relativePath"), args.optional_u64("maxBytes")));
  });
  registry.bind("environment_open_folder", [](const DecodedArgs& args, CommandContext& context) {
    return reply_of(
        open_workspace_folder(args.text("environmentId"), args.optional_text("sub"), context.platform.shell_dialogs()));
  });

  registry.bind("environment_detect_browsers", [](const DecodedArgs&, CommandContext&) -> CallOutcome {
    Json list = Json::array();
    for (const auto& browser : detect_installed_browsers()) list.push_back(browser.to_json());
    return CommandReply(std::move(list));
  });
  registry.bind("environment_launch_browser", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    const BrowserLaunchRequest request{args.text("environmentId"), args.text("browserPath"), args.u16("cdpPort"),
                                       args.optional_text("startUrl"), args.optional_text("windowSize")};
    try {
      return reply_of(launch_workspace_browser(request, LaunchSettings::from_process()));
    } catch (const std::exception& error) {
      return fail(std::string("launch task: ") + error.what());
    }
  });
  registry.bind("environment_stop_browser", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    const std::uint32_t pid = args.u32("pid");
    if (pid == 0) return CommandReply(Json(nullptr));
    auto root = environments_root();
    if (!root) return fail(root.error());
    return reply_of(stop_browser_tree(pid, *root));
  });
  registry.bind("environment_list_processes", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    return CommandReply(Json(process_tree(args.u32("rootPid"), process_snapshot(false))));
  });
  registry.bind("environment_process_alive", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    return CommandReply(Json(process_alive(args.u32("pid"))));
  });
  registry.bind("environment_find_browser_pid", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    auto root = check_environment_id(args.text("environmentId"));
    if (!root) return fail(root.error());
    const auto pid = find_browser_process(*root / "browser", process_snapshot(true));
    return CommandReply(pid ? Json(*pid) : Json(nullptr));
  });
  registry.bind("environment_port_in_use", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    return CommandReply(Json(loopback_port_in_use(args.u16("port"))));
  });
  registry.bind("cdp_http_get_json", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    auto body = cdp_http_get_json(args.text("url"), args.optional_u64("timeoutMs"));
    if (!body) return fail(body.error());
    return CommandReply(std::move(*body));
  });

  registry.bind("bridge_read_host_file", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(
        bridge_read_host_file(args.text("path"), args.text("grantResourceId"), args.optional_u64("maxBytes")));
  });
  registry.bind("bridge_write_host_file", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    auto written = bridge_write_host_file(args.text("path"), args.text("grantResourceId"), args.text("contents"));
    if (!written) return fail(written.error());
    return CommandReply(Json(*written));
  });
}

}  // namespace halyx
