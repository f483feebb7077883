/*
 * Builds the app's core in one pass and ties its parts together: states first, then plugins that
 * use them, then the command bodies, and last the runtime, context, dispatcher and router that
 * carry a call to its body. A failed state registration ends create early and the half-built core
 * is destroyed, so a caller only ever receives a complete one. The drop handler later reaches the
 * same TailorRoots through the state registry.
 */
#include "app/shell_core.h"

#include "agent_bridge/agent_bridge_commands.h"
#include "agent_bridge/agent_bridge_state.h"
#include "desktop/desktop_commands.h"
#include "desktop/element_records.h"
#include "environment/environment_commands.h"
#include "framework/core_plugins.h"
#include "macro/input_capture.h"
#include "macro/macro_commands.h"
#include "missions/missions_commands.h"
#include "plugins/plugins.h"
#include "plugins/shell/shell_plugin.h"
#include "provider_http/provider_http_commands.h"
#include "tailor/tailor_commands.h"
#include "tailor/tailor_files.h"
#include "tailor/tailor_paths.h"
#include "tailor/tailor_roots.h"

namespace halyx {

void bind_all_commands(CommandRegistry& registry) {
  bind_desktop_commands(registry);
  bind_macro_commands(registry);
  bind_missions_commands(registry);
  bind_provider_http_commands(registry);
  bind_environment_commands(registry);
  bind_tailor_commands(registry);
  bind_agent_bridge_commands(registry);
}

void ShellCore::record_drop(const std::vector<std::string>& paths) {
  // Without a registered TailorRoots the drop is ignored.
  if (auto* roots = m_states.find<TailorRoots>()) grant_dropped_paths(paths, *roots);
}

std::vector<std::string> ShellCore::page_scripts() const {
  return m_plugins.page_scripts();
}

Result<std::unique_ptr<ShellCore>> ShellCore::create(const Options& options) {
  // make_unique needs a public constructor; the Passkey, which only ShellCore can make, still
  // keeps construction inside create.
  auto core = std::make_unique<ShellCore>(Passkey{});
  auto roots = std::make_shared<TailorRoots>();
  // Runs before the roots are registered or handed to the shell plugin, so neither sees them
  // without their kept file. When there is no such file this step is skipped.
  if (auto kept = kept_roots_file()) roots->keep_in(*kept);
  if (auto r = core->m_states.manage(roots); !r) return fail(r.error());
  if (auto r = core->m_states.manage(std::make_shared<AgentBridgeState>()); !r) return fail(r.error());
  auto describe = [](platform::UiaClient& client, const platform::UiaElement& element) {
    return desktop::to_json(desktop::describe_element(client, element, true));
  };
  if (auto r = core->m_states.manage(std::make_shared<MacroInputCapture>(describe)); !r) return fail(r.error());
  auto maker = std::make_shared<MakerOriginState>();
  // A plain pointer into the caller's options: the AppContext must live as long as this state is
  // used.
  maker->context = &options.app_context;
  if (auto r = core->m_states.manage(maker); !r) return fail(r.error());

  // The managed states outlive the plugins, so the shell plugin may hold the roots by reference.
  core->m_plugins.add(make_shell_plugin(*roots));
  core->m_plugins.add(make_store_plugin());
  core->m_plugins.add(make_updater_plugin(options.app_context.updater));
  core->m_plugins.add(make_process_plugin());
  add_core_plugins(core->m_plugins, options.window);
  core->m_plugins.add(make_credentials_plugin());

  bind_all_commands(core->m_registry);
  // The order is fixed, as each step dereferences what the earlier ones made: the context needs
  // the runtime, the dispatcher the context, and the router both the dispatcher and the context.
  // The members are declared in the same order, so they are destroyed in reverse, the router
  // first.
  core->m_runtime = std::make_unique<Runtime>();
  core->m_context = std::make_unique<CommandContext>(
      CommandContext{core->m_states, options.events, options.platform, *core->m_runtime});
  core->m_dispatcher = std::make_unique<Dispatcher>(core->m_registry, *core->m_context);
  core->m_router = std::make_unique<InvokeRouter>(options.invoke_key, Acl::main_window(), core->m_plugins,
                                                  *core->m_dispatcher, *core->m_context);
  return core;
}

}  // namespace halyx
