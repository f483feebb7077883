#pragma once
// The shell plugin's two scopes as plain validators, so their tables are tested without a desktop.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace halyx {

// Addresses the open scope hands to the default handler: "mailto:", "tel:", "http://" or
// "https://" followed by a word character. Neither an address nor a local file may hold a blank
// (a local file may hold the ASCII one), a control, a separator or an invisible format character.
bool is_openable_address(std::string_view target);

// A local file the open scope admits: an absolute path that, with every link resolved, names an
// existing regular file under `artifacts` or under one of `roots` by whole path components. Under
// the roots, files the default handler would run (programs, scripts, links, installers) are refused.
// Answers the canonical path, or fails with the refusal text.
Result<std::filesystem::path> admit_local_file(std::string_view target, const std::filesystem::path& artifacts,
                                               const std::set<std::string>& roots);

// The four argument forms of the execute scope "corvanthe-cmd".
enum class ExecuteForm {
  CommandLine,    // "/c", one command-line text
  ReadClipboard,  // "/c", "powershell", "-NoProfile", "-Command", the clipboard script
  RevealFile,     // "/c", "explorer", "/select,{path}"
  DebugBrowser,   // "/c", "start", "", "chrome", "--remote-debugging-port={digits}", the profile folder
};

inline constexpr const char* k_execute_scope = "corvanthe-cmd";
inline constexpr const char* k_clipboard_script =
    "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; Get-Clipboard -Raw";
inline constexpr const char* k_debug_profile_argument = "--user-data-dir=%LOCALAPPDATA%\\CorvantheHalyx\\cdp-profile";

// The form the arguments take, or the refusal text.
Result<ExecuteForm> validate_execute_arguments(const std::vector<std::string>& arguments);

}  // namespace halyx
