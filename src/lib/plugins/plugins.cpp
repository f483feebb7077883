/*
 * Supplies factories that each return an unbuilt plugin carrying only its name; the updater's
 * settings are accepted but not used.
 */
#include "plugins/plugins.h"

namespace halyx {

std::unique_ptr<Plugin> make_shell_plugin() { return make_unbuilt_plugin("shell"); }
std::unique_ptr<Plugin> make_store_plugin() { return make_unbuilt_plugin("store"); }
std::unique_ptr<Plugin> make_updater_plugin(const UpdaterSettings&) { return make_unbuilt_plugin("updater"); }
std::unique_ptr<Plugin> make_process_plugin() { return make_unbuilt_plugin("process"); }
std::unique_ptr<Plugin> make_credentials_plugin() { return make_unbuilt_plugin("credentials"); }

}  // namespace halyx
