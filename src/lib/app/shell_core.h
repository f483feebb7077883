#pragma once
// The native half of the app without its window: managed states, plugins, command bodies, the
// dispatcher and the invoke router. The app and the test command host build the same core.

#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "framework/host_window.h"
#include "framework/invoke_router.h"

namespace halyx {

class ShellCore {
 public:
  struct Options {
    std::string invoke_key;  // empty: calls are authenticated elsewhere (the command host)
    EventSink& events;
    const HostWindow& window;
    platform::Platform& platform;
    const AppContext& app_context;
  };

  // Registers the states (TailorRoots, with the roots kept from earlier runs, then
  // AgentBridgeState, then MacroInputCapture), the plugins ("shell", "store",
  // "updater", "process", then the framework's core sets and "credentials") and binds every
  // command body. Fails with the managed-state text on a second registration of one type.
  static Result<std::unique_ptr<ShellCore>> create(const Options& options);

  struct Passkey {
   private:
    Passkey() = default;
    friend class ShellCore;
  };
  explicit ShellCore(Passkey) {}

  InvokeRouter& router() { return *m_router; }
  PluginRegistry& plugins() { return m_plugins; }
  ManagedStates& states() { return m_states; }
  CommandContext& context() { return *m_context; }
  Runtime& runtime() { return *m_runtime; }
  const CommandRegistry& commands() const { return m_registry; }
  // A drop on the window, as the native side saw it at drop time: each existing path becomes a
  // kept Tailor root (the page alone cannot grant roots).
  void record_drop(const std::vector<std::string>& paths);
  // The page scripts the plugins inject, in registration order.
  std::vector<std::string> page_scripts() const;

 private:
  ManagedStates m_states;
  PluginRegistry m_plugins;
  CommandRegistry m_registry;
  std::unique_ptr<Runtime> m_runtime;
  std::unique_ptr<CommandContext> m_context;
  std::unique_ptr<Dispatcher> m_dispatcher;
  std::unique_ptr<InvokeRouter> m_router;
};

// Binds the bodies of every subsystem's commands.
void bind_all_commands(CommandRegistry& registry);

}  // namespace halyx
