#include "plugins/shell/shell_scopes.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <system_error>

#include "common/path_containment.h"

namespace halyx {
namespace fs = std::filesystem;

namespace {

// Characters that do not show, or that reorder what is shown around them, so that the target the
// user sees is not the one opened: controls (C0, DEL, C1 such as U+0085), line and paragraph
// separators, spaces other than the ASCII blank (U+00A0, U+3000, ...) and format characters
// (U+200B-U+200F, the bidirectional embeddings U+202A-U+202E and isolates U+2066-U+2069, U+FEFF).
// Bytes that are not UTF-8 are refused with them.
bool has_hidden_character(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return true;
    switch (u_charType(c)) {
      case U_CONTROL_CHAR:
      case U_FORMAT_CHAR:
      case U_LINE_SEPARATOR:
      case U_PARAGRAPH_SEPARATOR: return true;
      case U_SPACE_SEPARATOR:
        if (c != ' ') return true;
        break;
      default: break;
    }
  }
  return false;
}

// Files the default handler would run rather than show: opening one from an imported folder
// would execute whatever a document bundle carried along.
bool is_runnable_file(const fs::path& path) {
  static const std::set<std::string, std::less<>> runnable = {"exe", "com", "bat", "cmd", "ps1", "psm1", "vbs", "vbe",
                                                              "js",  "jse", "wsf", "wsh", "hta", "lnk",  "url", "msi",
                                                              "msp", "scr", "pif", "cpl", "jar", "reg",  "sh"};
  std::string extension = path.extension().string();
  if (extension.empty()) return false;
  extension.erase(0, 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return runnable.contains(extension);
}

}  // namespace

bool is_openable_address(std::string_view target) {
  if (has_hidden_character(target) || target.find(' ') != std::string_view::npos) return false;
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!target.starts_with(prefix) || target.size() == prefix.size()) continue;
    const auto next = static_cast<unsigned char>(target[prefix.size()]);
    if (std::isalnum(next) || next == '_') return true;
  }
  return false;
}

Result<fs::path> admit_local_file(std::string_view target, const fs::path& artifacts,
                                  const std::set<std::string>& roots) {
  const std::string refusal = "path not allowed on the configured scope: " + std::string(target);
  if (target.empty() || has_hidden_character(target)) return fail(refusal);
  const fs::path path(target);
  if (!path.is_absolute()) return fail(refusal);
  const auto canonical = canonical_existing(path);
  std::error_code ec;
  if (!canonical || !fs::is_regular_file(*canonical, ec)) return fail(refusal);
  // Roots are compared in canonical form too, so a linked root still admits its own files.
  auto inside = [&](const fs::path& root) {
    const auto canonical_root = canonical_existing(root);
    return canonical_root && is_within(*canonical, *canonical_root);
  };
  if (inside(artifacts)) return *canonical;
  if (is_runnable_file(path) || is_runnable_file(*canonical)) return fail(refusal);
  for (const auto& root : roots)
    if (fs::path(root).is_absolute() && inside(root)) return *canonical;
  return fail(refusal);
}

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

Result<ExecuteForm> validate_execute_arguments(const std::vector<std::string>& a) {
  const auto refused = [] { return fail("program not allowed on the configured shell scope: cmd"); };
  if (a.size() < 2 || a[0] != "/c") return refused();
  if (a.size() == 2) {
    if (a[1].empty() || a[1].find('\0') != std::string::npos) return refused();
    return ExecuteForm::CommandLine;
  }
  if (a.size() == 5 && a[1] == "powershell" && a[2] == "-NoProfile" && a[3] == "-Command" && a[4] == k_clipboard_script)
    return ExecuteForm::ReadClipboard;
  if (a.size() == 3 && a[1] == "explorer") {
    const std::string_view prefix = "/select,";
    if (a[2].starts_with(prefix) && a[2].size() > prefix.size() && a[2].find('\0') == std::string::npos)
      return ExecuteForm::RevealFile;
    return refused();
  }
  if (a.size() == 6 && a[1] == "start" && a[2].empty() && a[3] == "chrome" && a[5] == k_debug_profile_argument) {
    const std::string_view prefix = "--remote-debugging-port=";
    if (a[4].starts_with(prefix) && all_digits(std::string_view(a[4]).substr(prefix.size())))
      return ExecuteForm::DebugBrowser;
  }
  return refused();
}

}  // namespace halyx
