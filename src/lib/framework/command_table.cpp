/*
 * Holds the application's commands as one constant table and answers lookups by name, along with
 * the text id of each permission. The table is built on the first request and then shared, so the
 * pointers and references handed out stay valid until static objects are destroyed at exit. A row
 * only describes a command: its body is bound separately in the command registry, and its argument
 * list drives decode_args. A new command therefore needs a row here before a body can be bound to
 * it.
 */
#include "framework/command_table.h"

#include <array>

namespace halyx {
namespace {

using F = ArgForm;
using P = Permission;
using R = Placement;
// Fills the third field of an ArgDeclaration. Where a row leaves it out, the field keeps its
// default of false and the argument is required.
constexpr bool opt = true;

// Each row gives the name, the permission, the placement and the arguments, in the field order of
// CommandEntry. The order of arguments matters because decoding stops at the first failure: an
// environment_launch_browser call with no arguments is reported as missing environmentId, not
// browserPath or cdpPort. Argument keys are part of the message format and must match the caller's
// spelling and case. Placement decides the thread, so moving a row from Inline or Handler to Task
// or Async takes its body off the main thread, where it may no longer use the platform.
std::vector<CommandEntry> build_table() {
  // Names and keys are string views over literals, which live as long as the program. A name
  // assembled at run time would leave its view dangling once the string was gone.
  return {
      {"list_native_windows", P::DesktopAutomation, R::Inline, {}},
      {"focus_native_window", P::DesktopAutomation, R::Inline, {{"hwnd", F::WindowHandle}}},
      {"navigate_browser_to_url", P::DesktopAutomation, R::Inline, {{"hwnd", F::WindowHandle}, {"url", F::Text}}},
      {"type_text_native", P::DesktopAutomation, R::Inline, {{"hwnd", F::WindowHandle}, {"text", F::Text}}},
      {"click_screen_native",
       P::DesktopAutomation,
       R::Inline,
       {{"hwnd", F::WindowHandle}, {"screenX", F::I32}, {"screenY", F::I32}, {"button", F::Text, opt}}},
      {"send_keys_native", P::DesktopAutomation, R::Handler, {{"hwnd", F::WindowHandle}, {"keys", F::TextList}}},
      {"scroll_native", P::DesktopAutomation, R::Inline, {{"hwnd", F::WindowHandle}, {"delta", F::I32}}},
      {"capture_ui_element_at", P::DesktopAutomation, R::Inline, {{"screenX", F::I32}, {"screenY", F::I32}}},
      {"resolve_ui_element", P::DesktopAutomation, R::Inline, {{"hwnd", F::WindowHandle}, {"locator", F::Record}}},
      {"probe_ui_element", P::DesktopAutomation, R::Inline, {{"hwnd", F::WindowHandle}, {"locator", F::Record}}},
      {"uia_post_state", P::DesktopAutomation, R::Inline, {{"hwnd", F::WindowHandle}}},
      {"find_ui_element_by_text",
       P::DesktopAutomation,
       R::Handler,
       {{"hwnd", F::WindowHandle}, {"query", F::Text}, {"controlTypeHint", F::Text, opt}}},
      {"list_native_dialogs", P::DesktopAutomation, R::Inline, {}},
      {"uia_dialog_summary",
       P::DesktopAutomation,
       R::Handler,
       {{"hwnd", F::WindowHandle}, {"modalDescendantOnly", F::Bool}}},
      {"capture_window_png",
       P::DesktopAutomation,
       R::Handler,
       {{"hwnd", F::WindowHandle}, {"maxWidth", F::Usize, opt}}},
      {"start_macro_input_capture", P::DesktopAutomation, R::Handler, {{"trackedHwnds", F::WindowHandleList}}},
      {"stop_macro_input_capture", P::DesktopAutomation, R::Handler, {}},
      {"save_macro_media",
       P::DesktopAutomation,
       R::Handler,
       {{"recordingId", F::Text}, {"seq", F::U32}, {"bytes", F::ByteArray}}},
      {"load_macro_media", P::DesktopAutomation, R::Handler, {{"mediaRef", F::Text}}},
      {"delete_macro_media", P::DesktopAutomation, R::Handler, {{"recordingId", F::Text}}},
      {"save_artifact_file",
       P::DesktopAutomation,
       R::Handler,
       {{"planId", F::Text}, {"fileName", F::Text}, {"contents", F::Text}}},
      {"save_download_file", P::DesktopAutomation, R::Handler, {{"fileName", F::Text}, {"contents", F::Text}}},
      {"native_fetch_head", P::UpdateChecker, R::Task, {{"url", F::Text}, {"timeoutMs", F::U64, opt}}},
      {"provider_http_request", P::ProviderHttp, R::Task, {{"req", F::Record}}},
      {"environment_create_root", P::PrivateWorkspaces, R::Inline, {{"environmentId", F::Text}}},
      {"environment_write_meta", P::PrivateWorkspaces, R::Handler, {{"environmentId", F::Text}, {"json", F::Text}}},
      {"environment_delete_root", P::PrivateWorkspaces, R::Handler, {{"environmentId", F::Text}}},
      {"environment_reset_profile",
       P::PrivateWorkspaces,
       R::Handler,
       {{"environmentId", F::Text}, {"deleteFiles", F::Bool}}},
      {"environment_dir_size", P::PrivateWorkspaces, R::Handler, {{"environmentId", F::Text}}},
      {"environment_list_files", P::PrivateWorkspaces, R::Handler, {{"environmentId", F::Text}, {"sub", F::Text, opt}}},
      {"environment_write_file",
       P::PrivateWorkspaces,
       R::Handler,
       {{"environmentId", F::Text}, {"relativePath", F::Text}, {"contents", F::Text}}},
      {"environment_read_file",
       P::PrivateWorkspaces,
       R::Handler,
       {{"environmentId", F::Text}, {"relativePath", F::Text}, {"maxBytes", F::U64, opt}}},
      {"environment_detect_browsers", P::PrivateWorkspaces, R::Handler, {}},
      {"environment_launch_browser",
       P::PrivateWorkspaces,
       R::Async,
       {{"environmentId", F::Text},
        {"browserPath", F::Text},
        {"cdpPort", F::U16},
        {"startUrl", F::Text, opt},
        {"windowSize", F::Text, opt}}},
      {"environment_stop_browser", P::PrivateWorkspaces, R::Handler, {{"pid", F::U32}}},
      {"environment_list_processes", P::PrivateWorkspaces, R::Handler, {{"rootPid", F::U32}}},
      {"environment_process_alive", P::PrivateWorkspaces, R::Handler, {{"pid", F::U32}}},
      {"environment_find_browser_pid", P::PrivateWorkspaces, R::Handler, {{"environmentId", F::Text}}},
      {"environment_port_in_use", P::PrivateWorkspaces, R::Handler, {{"port", F::U16}}},
      {"cdp_http_get_json", P::PrivateWorkspaces, R::Async, {{"url", F::Text}, {"timeoutMs", F::U64, opt}}},
      {"environment_open_folder",
       P::PrivateWorkspaces,
       R::Handler,
       {{"environmentId", F::Text}, {"sub", F::Text, opt}}},
      {"bridge_read_host_file",
       P::PrivateWorkspaces,
       R::Handler,
       {{"path", F::Text}, {"grantResourceId", F::Text}, {"maxBytes", F::U64, opt}}},
      {"bridge_write_host_file",
       P::PrivateWorkspaces,
       R::Handler,
       {{"path", F::Text}, {"grantResourceId", F::Text}, {"contents", F::Text}}},
      {"tailor_pick_paths", P::Tailor, R::Async, {{"mode", F::Text}}},
      {"tailor_scan_paths",
       P::Tailor,
       R::Handler,
       {{"paths", F::TextList},
        {"maxDepth", F::Usize, opt},
        {"maxFiles", F::Usize, opt},
        {"maxFileBytes", F::U64, opt},
        {"ignore", F::TextList, opt}}},
      {"tailor_read_bytes", P::Tailor, R::Handler, {{"path", F::Text}, {"maxBytes", F::U64, opt}}},
      {"tailor_unzip",
       P::Tailor,
       R::Handler,
       {{"path", F::Text}, {"destId", F::Text}, {"maxTotalBytes", F::U64, opt}, {"maxEntryBytes", F::U64, opt}}},
      {"tailor_corpus_write", P::Tailor, R::Handler, {{"key", F::Text}, {"contents", F::Text}}},
      {"tailor_corpus_read", P::Tailor, R::Handler, {{"key", F::Text}}},
      {"tailor_corpus_delete", P::Tailor, R::Handler, {{"key", F::Text, opt}}},
      {"tailor_corpus_stats", P::Tailor, R::Handler, {}},
      {"tailor_allow_paths", P::Tailor, R::Handler, {{"paths", F::TextList}}},
      {"tailor_reveal_path", P::Tailor, R::Handler, {{"path", F::Text}}},
      {"agent_bridge_start", P::AgentBridge, R::Handler, {{"token", F::Text}, {"port", F::U16, opt}}},
      {"agent_bridge_stop", P::AgentBridge, R::Handler, {}},
      {"agent_bridge_status", P::AgentBridge, R::Handler, {}},
      {"agent_bridge_respond", P::AgentBridge, R::Handler, {{"requestId", F::Text}, {"response", F::Text}}},
  };
}

// Kept by hand beside the enum: a new Permission that is not added here compiles, but is missing
// from all_permissions.
constexpr std::array k_permissions = {P::DesktopAutomation, P::PrivateWorkspaces, P::Tailor,
                                      P::AgentBridge,       P::ProviderHttp,      P::UpdateChecker};

}  // namespace

// Turns a permission into its text id. The switch has no default, so compilers that warn about
// unhandled enumerators can point out a new Permission that has no id yet.
std::string_view permission_id(Permission permission) {
  switch (permission) {
    case P::DesktopAutomation: return "allow-desktop-automation";
    case P::PrivateWorkspaces: return "allow-private-workspaces";
    case P::Tailor: return "allow-tailor";
    case P::AgentBridge: return "allow-agent-bridge";
    case P::ProviderHttp: return "allow-provider-http";
    case P::UpdateChecker: return "allow-update-checker";
  }
  // Reached only by a value that matches none of the cases, such as an integer cast to Permission.
  return "";
}

// The span views a constant with static storage, so callers may keep it without copying the
// elements.
std::span<const Permission> all_permissions() {
  return k_permissions;
}

// Every caller gets the same table. Because it is const and its vector is never resized after
// construction, a CommandEntry pointer taken from it does not move.
const std::vector<CommandEntry>& command_table() {
  // A function-local static is initialised once, even when several threads make the first call
  // together, and being built on first use it is ready for callers that run during static
  // initialisation.
  static const std::vector<CommandEntry> table = build_table();
  return table;
}

// Compares names exactly, with no trimming or case folding, and returns a pointer into the shared
// table that the caller must not delete. The scan is linear: list_native_windows is found on the
// first comparison, while an unknown name is compared with every row before the result is null. If
// two rows had the same name, the first would win and the second could not be reached.
const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : command_table())
    if (entry.name == name) return &entry;
  return nullptr;
}

}  // namespace halyx
