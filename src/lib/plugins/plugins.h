#pragma once
// The shell's plugins. Each answers "plugin:{name}|{command}" calls.

#include <memory>

#include "framework/plugin.h"
#include "plugins/updater/updater_settings.h"

namespace halyx {

std::unique_ptr<Plugin> make_store_plugin();
std::unique_ptr<Plugin> make_updater_plugin(const UpdaterSettings& settings);
std::unique_ptr<Plugin> make_process_plugin();
std::unique_ptr<Plugin> make_credentials_plugin();

}  // namespace halyx
