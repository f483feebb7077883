#pragma once
// Finds the Chromium-family browsers installed on the machine from a fixed candidate table.
// Safe from any thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace halyx {

struct BrowserCandidate {
  std::string process_name;
  std::string display_name;
  std::filesystem::path path;
};

struct DetectedBrowser {
  std::string process_name;
  std::string display_name;
  std::string path;
  Json to_json() const;
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The Windows install locations under ProgramFiles, ProgramFiles(x86) and LOCALAPPDATA.
std::vector<BrowserCandidate> windows_browser_candidates(const EnvironmentLookup& environment);
// Debian's and the makers' package locations.
std::vector<BrowserCandidate> linux_browser_candidates();
// The table of the platform this build runs on.
std::vector<BrowserCandidate> platform_browser_candidates(const EnvironmentLookup& environment);

// Keeps the first candidate of each browser whose path names an existing file (links followed) and
// is absolute.
std::vector<DetectedBrowser> detect_browsers(const std::vector<BrowserCandidate>& candidates);

// The process environment, read once per call.
EnvironmentLookup process_environment();
std::vector<DetectedBrowser> detect_installed_browsers();

}  // namespace halyx
