#pragma once
// Starts a detected browser on a workspace's private profile, its DevTools on a pipe that the
// process's gateway serves at the workspace's port (devtools_gateway.h), and watches its first
// moments. Safe from any thread; the launch blocks for
// the watch (about 1.5 s), so it runs on the runtime's blocking pool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "environment/browser_detection.h"

namespace halyx {

// Set to "1" to run workspace browsers without their sandbox, which a browser started as root
// needs. The test name is kept as an alias for the suites and scripts that already set it.
inline constexpr const char* k_no_sandbox_variable = "HALYX_BROWSER_NO_SANDBOX";
inline constexpr const char* k_no_sandbox_test_alias = "HALYX_TEST_BROWSER_NO_SANDBOX";

struct BrowserLaunchRequest {
  std::string environment_id;
  std::string browser_path;
  std::uint16_t cdp_port = 0;
  std::optional<std::string> start_url;
  std::optional<std::string> window_size;
};

struct BrowserLaunchResult {
  std::uint32_t pid = 0;
  bool exited_early = false;
  std::optional<std::int32_t> exit_code;
  Json to_json() const;
};

// What the launch consults besides its request; tests replace the candidates and the watch clock.
struct LaunchSettings {
  std::vector<BrowserCandidate> candidates;
  bool has_display = false;
  bool running_as_root = false;
  bool allow_no_sandbox = false;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep_for;

  // The platform's table, the process's display, user and sandbox variable, and the real clock.
  static LaunchSettings from_process();
};

// The browser's arguments after the program name, or the refusal of a start URL or window size.
Result<std::vector<std::string>> browser_arguments(const std::string& profile_folder,
                                                   const std::optional<std::string>& start_url,
                                                   const std::optional<std::string>& window_size,
                                                   const LaunchSettings& settings);

struct ProcessPoll {
  enum class State { Running, Exited, Unknown } state = State::Running;
  std::int32_t exit_code = 0;
};

inline constexpr std::chrono::milliseconds k_early_exit_window{1500};
inline constexpr std::chrono::milliseconds k_early_exit_poll{100};

// Asks `poll` until the window has passed: an exit inside it is an early exit with its code.
BrowserLaunchResult watch_early_exit(std::uint32_t pid, const std::function<ProcessPoll()>& poll,
                                     const LaunchSettings& settings);

// The refusal of a start as root without the sandbox variable, saying what the user can do.
std::string root_sandbox_refusal(const std::string& browser_path);

Result<BrowserLaunchResult> launch_workspace_browser(const BrowserLaunchRequest& request,
                                                     const LaunchSettings& settings);

}  // namespace halyx
