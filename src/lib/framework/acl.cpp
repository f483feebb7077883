/*
 * Builds the table of granted commands and answers whether a call may run. The constructor fills a
 * list of named sets, first one for each application permission from the command table, then the
 * fixed plugin sets, and at the end flattens them into one set of full command names.
 * `main_window` hands out the single instance, and `allows` checks the caller's origin before it
 * looks the name up. Nothing changes the table after construction, so a new plugin command is
 * refused until its name is added here.
 */
#include "framework/acl.h"

#include "framework/call.h"
#include "framework/command_table.h"

namespace halyx {
namespace {

// Takes bare command names and stores them in the form calls use, so "window" and "title" become
// "plugin:window|title".
PermissionSet plugin_set(std::string identifier, std::string_view plugin, std::vector<std::string_view> names) {
  PermissionSet set{std::move(identifier), {}};
  for (auto name : names) set.commands.push_back(plugin_call_name(plugin, name));
  return set;
}

}  // namespace

Acl::Acl() {
  for (Permission permission : all_permissions()) {
    PermissionSet set{std::string(permission_id(permission)), {}};
    // The whole command table is scanned once for each permission. A permission without commands
    // still gets its set, only empty, and a new application command is granted through its table
    // entry without a change here.
    for (const auto& entry : command_table())
      if (entry.permission == permission) set.commands.emplace_back(entry.name);
    m_sets.push_back(std::move(set));
  }
  m_sets.push_back(plugin_set(
      "core:app:default", "app",
      {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "framework_version"}));
  m_sets.push_back(plugin_set("core:event:default", "event", {"emit", "emit_to", "listen", "unlisten"}));
  m_sets.push_back(plugin_set("core:image:default", "image", {"from_bytes", "from_path", "new", "rgba", "size"}));
  m_sets.push_back(plugin_set("core:menu:default", "menu",
                              {"append",
                               "create_default",
                               "get",
                               "insert",
                               "is_checked",
                               "is_enabled",
                               "items",
                               "new",
                               "popup",
                               "prepend",
                               "remove",
                               "remove_at",
                               "set_accelerator",
                               "set_as_app_menu",
                               "set_as_help_menu_for_nsapp",
                               "set_as_window_menu",
                               "set_as_windows_menu_for_nsapp",
                               "set_checked",
                               "set_enabled",
                               "set_icon",
                               "set_text",
                               "text"}));
  m_sets.push_back(plugin_set(
      "core:path:default", "path",
      {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}));
  m_sets.push_back(plugin_set("core:resources:default", "resources", {"close"}));
  m_sets.push_back(
      plugin_set("core:tray:default", "tray",
                 {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                  "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}));
  // Creating a webview is not in this set, so "plugin:webview|create_webview" is refused.
  m_sets.push_back(plugin_set("core:webview:default", "webview",
                              {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}));
  // Apart from `internal_toggle_maximize`, these names only query windows, monitors or the cursor.
  // Setters such as `set_title` and `set_size` are left out and therefore refused.
  m_sets.push_back(plugin_set("core:window:default", "window",
                              {"available_monitors",
                               "current_monitor",
                               "cursor_position",
                               "get_all_windows",
                               "inner_position",
                               "inner_size",
                               "internal_toggle_maximize",
                               "is_always_on_top",
                               "is_closable",
                               "is_decorated",
                               "is_enabled",
                               "is_focused",
                               "is_fullscreen",
                               "is_maximizable",
                               "is_maximized",
                               "is_minimizable",
                               "is_minimized",
                               "is_resizable",
                               "is_visible",
                               "monitor_from_point",
                               "outer_position",
                               "outer_size",
                               "primary_monitor",
                               "scale_factor",
                               "theme",
                               "title"}));
  // Unlike the window set, this one grants changes as well as reads, among them `set`, `delete`
  // and `clear`.
  m_sets.push_back(plugin_set("store:default", "store",
                              {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load",
                               "reload", "reset", "save", "set", "values"}));
  m_sets.push_back(plugin_set("updater:default", "updater", {"check", "download", "download_and_install", "install"}));
  m_sets.push_back(plugin_set("process:default", "process", {"exit", "restart"}));
  // Opening and executing are separate grants. `spawn`, `kill` and `stdin_write` are in neither,
  // so those calls are refused.
  m_sets.push_back(plugin_set("shell:allow-open", "shell", {"open"}));
  m_sets.push_back(plugin_set("shell:allow-execute", "shell", {"execute"}));
  m_sets.push_back(plugin_set("credentials:default", "credentials", {"get_all", "set", "delete"}));
  // Must stay after the last `push_back`: a set added below this loop would be listed by `sets()`
  // but not granted by `allows`. A command named in two sets is stored once.
  for (const auto& set : m_sets)
    for (const auto& command : set.commands) m_resolved.insert(command);
}

// The table is built on the first call, and C++ runs that initialisation once even if several
// threads arrive together. The reference stays valid until the program's static objects are
// destroyed.
const Acl& Acl::main_window() {
  static const Acl acl;
  return acl;
}

bool Acl::allows(std::string_view command, const CallOrigin& origin) const {
  // Both conditions must hold: the right window on a foreign page is refused, and so is another
  // window on one of our pages. `from_app_page` defaults to false, so an origin that was not
  // filled in is refused.
  if (origin.window_label != "main" || !origin.from_app_page) return false;
  // The match is exact, including case and blanks: "List_native_windows" is not found. The set's
  // transparent comparison lets it search by `string_view` without building a string.
  return m_resolved.contains(command);
}

}  // namespace halyx
