#pragma once
// "plugin:store|…": the page's handles on store files (see store.h).

#include <filesystem>
#include <memory>

#include "framework/plugin.h"
#include "plugins/store/store.h"

namespace halyx {

// `folder` empty: the app data folder, resolved at the first call. `scheduler` null: timers on the
// runtime's workers.
std::unique_ptr<Plugin> make_store_plugin(std::filesystem::path folder, std::unique_ptr<DelayScheduler> scheduler);

}  // namespace halyx
