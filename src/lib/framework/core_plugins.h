#pragma once
// The framework's own commands that the capability grants: application information, events,
// paths, resources and the window and webview read-outs. Menus, trays and images have no plugin
// here, so their permitted names answer "plugin {} not found".

#include "framework/host_window.h"
#include "framework/plugin.h"

namespace halyx {

inline constexpr const char* k_framework_version = "1.0.0";

// Adds "app", "event", "path", "resources", "webview" and "window", one function each. The window
// outlives the registry.
void add_core_plugins(PluginRegistry& registry, const HostWindow& window);

}  // namespace halyx
