#pragma once
// "plugin:updater|check", "download", "install" and "download_and_install". Progress of a
// download goes to the page as the event named by the call's `onEvent` (else
// "halyx://updater-progress") with the payloads
// {"event":"Started","data":{"contentLength":N}} (0 when the server names none),
// {"event":"Progress","data":{"chunkLength":N}} and {"event":"Finished"}.
// An installer starts only after its signature matched the build's public key; then this process
// ends with code 0.

#include <filesystem>
#include <memory>

#include "framework/plugin.h"
#include "plugins/updater/update_fetcher.h"
#include "plugins/updater/updater_settings.h"

namespace halyx {

inline constexpr const char* k_updater_progress_event = "halyx://updater-progress";

// `downloads` empty: "{app data}/updates". `settings` are read at each call (the app fills them in
// after the plugins are registered) and must outlive the plugin.
std::unique_ptr<Plugin> make_updater_plugin(const UpdaterSettings& settings, std::string current_version,
                                            std::unique_ptr<UpdateFetcher> fetcher, std::filesystem::path downloads);

}  // namespace halyx
