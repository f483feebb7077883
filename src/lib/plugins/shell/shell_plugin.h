#pragma once
// "plugin:shell|open" and "plugin:shell|execute" within their scopes (shell_scopes.h), and the
// page script that hands "_blank" links and window.open to `open`.

#include <filesystem>
#include <memory>

#include "common/granted_roots.h"
#include "framework/plugin.h"

namespace halyx {

// `roots` admit local files besides the artifacts folder and must outlive the plugin. `app_data`
// empty: the app data folder, resolved at each call.
std::unique_ptr<Plugin> make_shell_plugin(const GrantedRoots& roots, std::filesystem::path app_data = {});

// The script the shell plugin injects.
std::string shell_page_script();

}  // namespace halyx
