/*
 * Builds ordered tables of places where a browser may be installed and reduces a table to the
 * browsers that are really there. A lookup of environment variables feeds the Windows table, the
 * build's platform picks which table is used, and the detection pass walks it from the top, so a
 * row's position decides which of several installs is reported. No state is kept between calls.
 */
#include "environment/browser_detection.h"

#include <cstdlib>
#include <set>
#include <system_error>

#include "common/utf8_text.h"

namespace halyx {
namespace fs = std::filesystem;

namespace {

// The path operator puts in the platform's own separator, so the Windows table can also be built
// and checked on Linux.
fs::path join(const std::string& base, std::initializer_list<const char*> parts) {
  fs::path path(base);
  for (const char* part : parts) path /= part;
  return path;
}

}  // namespace

Json DetectedBrowser::to_json() const {
  return Json{{"processName", process_name}, {"displayName", display_name}, {"path", path}};
}

std::vector<BrowserCandidate> windows_browser_candidates(const EnvironmentLookup& environment) {
  const std::string pf = environment("ProgramFiles").value_or("C:\\Program Files");
  const std::string pf86 = environment("ProgramFiles(x86)").value_or("C:\\Program Files (x86)");
  const std::string lad = environment("LOCALAPPDATA").value_or("");
  // Order matters among rows with one process name: Edge is looked for under ProgramFiles(x86)
  // first, Chrome under ProgramFiles first and LOCALAPPDATA last.
  return {
      {"msedge", "Microsoft Edge", join(pf86, {"Microsoft", "Edge", "Application", "msedge.exe"})},
      {"msedge", "Microsoft Edge", join(pf, {"Microsoft", "Edge", "Application", "msedge.exe"})},
      {"chrome", "Google Chrome", join(pf, {"Google", "Chrome", "Application", "chrome.exe"})},
      {"chrome", "Google Chrome", join(pf86, {"Google", "Chrome", "Application", "chrome.exe"})},
      {"chrome", "Google Chrome", join(lad, {"Google", "Chrome", "Application", "chrome.exe"})},
      {"brave", "Brave", join(pf, {"BraveSoftware", "Brave-Browser", "Application", "brave.exe"})},
      {"brave", "Brave", join(lad, {"BraveSoftware", "Brave-Browser", "Application", "brave.exe"})},
      {"vivaldi", "Vivaldi", join(lad, {"Vivaldi", "Application", "vivaldi.exe"})},
      {"opera", "Opera", join(lad, {"Programs", "Opera", "opera.exe"})},
      {"opera", "Opera", join(pf, {"Opera", "opera.exe"})},
      {"chromium", "Chromium", join(lad, {"Chromium", "Application", "chrome.exe"})},
      {"thorium", "Thorium", join(pf, {"Thorium", "Application", "thorium.exe"})},
      {"thorium", "Thorium", join(lad, {"Thorium", "Application", "thorium.exe"})},
  };
}

std::vector<BrowserCandidate> linux_browser_candidates() {
  // Both chromium rows share a process name, so a machine with both paths reports only
  // /usr/bin/chromium.
  return {
      {"chromium", "Chromium", "/usr/bin/chromium"},
      {"chromium", "Chromium", "/usr/bin/chromium-browser"},
      {"chrome", "Google Chrome", "/usr/bin/google-chrome-stable"},
      {"chrome", "Google Chrome", "/usr/bin/google-chrome"},
      {"msedge", "Microsoft Edge", "/usr/bin/microsoft-edge-stable"},
      {"brave", "Brave", "/usr/bin/brave-browser"},
      {"vivaldi", "Vivaldi", "/usr/bin/vivaldi-stable"},
  };
}

std::vector<BrowserCandidate> platform_browser_candidates(const EnvironmentLookup& environment) {
#ifdef _WIN32
  return windows_browser_candidates(environment);
#else
  (void)environment;
  return linux_browser_candidates();
#endif
}

std::vector<DetectedBrowser> detect_browsers(const std::vector<BrowserCandidate>& candidates) {
  std::vector<DetectedBrowser> found;
  std::set<std::string> seen;
  for (const auto& candidate : candidates) {
    // A relative path (an unset LOCALAPPDATA) would name a file of the current folder.
    if (!candidate.path.is_absolute()) continue;
    if (seen.contains(candidate.process_name)) continue;
    std::error_code ec;
    // With an error_code this returns false instead of throwing, so a folder that cannot be read
    // counts as no install. The name is not yet in the set then, and a later row can still supply
    // it.
    if (!fs::is_regular_file(candidate.path, ec)) continue;
    seen.insert(candidate.process_name);
    found.push_back({candidate.process_name, candidate.display_name, path_text(candidate.path)});
  }
  return found;
}

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    // A variable that is set but empty is returned as an empty string, so value_or does not
    // replace it.
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::vector<DetectedBrowser> detect_installed_browsers() {
  return detect_browsers(platform_browser_candidates(process_environment()));
}

}  // namespace halyx
