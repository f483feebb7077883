/*
 * Starts a browser on a workspace's profile and reports whether it ended at once. The launch
 * checks the request, builds the arguments, takes the DevTools port, makes two pipes and spawns
 * the browser with its ends on descriptors 3 and 4; the other two ends go to the gateway. It then
 * polls the child for a short window, and a detached thread reaps a browser that outlives it. The
 * facts about the machine and the clock arrive in the settings, so the argument building and the
 * watch can run on made-up values.
 */
#include "environment/browser_launch.h"
#include "common/posix_io.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "common/app_paths.h"
#include "common/child_environment.h"
#include "common/file_descriptor.h"
#include "common/nul_free_path.h"
#include "common/utf8_text.h"
#include "environment/devtools_gateway.h"
#include "environment/workspace_paths.h"

extern char** environ;

namespace halyx {
namespace fs = std::filesystem;

namespace {

// Only A to Z are folded, byte by byte, so letters beyond ASCII must match exactly and the locale
// plays no part.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One to five digits: 99999 passes, while 100000, -1 and an empty part, as in "1280,", do not.
bool is_number(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A start URL becomes an argument of the browser: anything but a web page could be read as a
// switch or open a local program, so only http:, https: and about:blank are passed.
bool allowed_start_url(std::string_view url) {
  if (url == "about:blank") return true;
  std::string lowered(url.substr(0, 8));
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool web = lowered.starts_with("http://") || lowered.starts_with("https://");
  if (!web) return false;
  // Refuses control characters such as tab and newline. The unsigned type matters: as signed
  // values the bytes of UTF-8 text from 0x80 up would be negative, fall below 0x20 and be refused
  // too.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Owns the file actions of one spawn and destroys them only if their init succeeded. Copying is
// off, since two owners would destroy the same object twice.
class SpawnFileActions {
 public:
  SpawnFileActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
  ~SpawnFileActions() {
    if (m_ok) ::posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &m_actions; }
  bool ok() const { return m_ok; }

 private:
  posix_spawn_file_actions_t m_actions{};
  bool m_ok = false;
};

// The same ownership for the spawn attributes; ok() has to be checked before get() is handed to a
// setter.
class SpawnAttributes {
 public:
  SpawnAttributes() { m_ok = ::posix_spawnattr_init(&m_attributes) == 0; }
  ~SpawnAttributes() {
    if (m_ok) ::posix_spawnattr_destroy(&m_attributes);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &m_attributes; }
  bool ok() const { return m_ok; }

 private:
  posix_spawnattr_t m_attributes{};
  bool m_ok = false;
};

// The two pipes of --remote-debugging-pipe: the browser reads its descriptor 3 and writes its 4.
struct DevToolsPipeEnds {
  FileDescriptor browser_reads, we_write;
  FileDescriptor we_read, browser_writes;
};

// A descriptor above the ones the child's 3 and 4 are made from, so no dup2 overwrites another.
Result<FileDescriptor> lifted(int fd) {
  FileDescriptor original(fd);
  // Takes the lowest free number from 10 up. Without this, a browser_writes that happened to be 3
  // would be overwritten by the first dup2 before the second could copy it to 4.
  FileDescriptor moved(::fcntl(original.get(), F_DUPFD_CLOEXEC, 10));
  if (!moved.valid()) return fail(errno_text(errno));
  return moved;
}

Result<DevToolsPipeEnds> devtools_pipe_ends() {
  int to_browser[2], from_browser[2];
  // Close-on-exec keeps the pipe out of other programs this process may start meanwhile. The
  // copies dup2 makes in the child do not carry the flag, so 3 and 4 stay open in the browser.
  if (::pipe2(to_browser, O_CLOEXEC) != 0) return fail(errno_text(errno));
  FileDescriptor to_read(to_browser[0]), to_write(to_browser[1]);
  if (::pipe2(from_browser, O_CLOEXEC) != 0) return fail(errno_text(errno));
  FileDescriptor from_read(from_browser[0]), from_write(from_browser[1]);
  // release gives up ownership and lifted takes it over at once, so a failed copy leaves no
  // descriptor without an owner.
  auto browser_reads = lifted(to_read.release());
  auto browser_writes = lifted(from_write.release());
  if (!browser_reads) return fail(browser_reads.error());
  if (!browser_writes) return fail(browser_writes.error());
  return DevToolsPipeEnds{std::move(*browser_reads), std::move(to_write), std::move(from_read),
                          std::move(*browser_writes)};
}

// Detached from our session and terminal, with every standard stream on the null device and the
// DevTools pipe on descriptors 3 and 4.
Result<pid_t> spawn_detached(const std::string& program, const std::vector<std::string>& arguments,
                             const DevToolsPipeEnds& pipe) {
  SpawnFileActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return fail(errno_text(ENOMEM));
  // The child runs these actions in the order they are added: null device on 0 to 2, then the two
  // copies, then the close from 5 up, which also drops the descriptors the copies came from.
  // Closing earlier would leave dup2 nothing to copy.
  for (int fd = 0; fd <= 2; ++fd)
    ::posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), pipe.browser_reads.get(), 3);
  ::posix_spawn_file_actions_adddup2(actions.get(), pipe.browser_writes.get(), 4);
  // Nothing else of ours reaches the browser, whatever another part of the process left inheritable.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 5);
  // Blocked and ignored signals are inherited through an exec. The browser starts with nothing
  // blocked and these three at their default action, so SIGTERM can end it even if this process
  // ignores or blocks it.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  ::posix_spawnattr_setsigmask(attributes.get(), &none);
  ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Both pointer arrays must end in a null pointer, and the strings they point into must stay
  // unchanged until posix_spawn returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  auto environment = environment_for_launch(environ);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // The error number is the return value here; errno is not the place to look, unlike after pipe2
  // or fcntl.
  const int error = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (error != 0) return fail(errno_text(error));
  return pid;
}

// Asks without blocking. Finding the exit also reaps the child, so a pid reported as Exited must
// not be waited for again. A child killed by SIGKILL, signal 9, gives code 137.
ProcessPoll poll_child(pid_t pid) {
  int status = 0;
  const pid_t done = ::waitpid(pid, &status, WNOHANG);
  if (done == 0) return {};
  if (done != pid) return {ProcessPoll::State::Unknown, 0};
  if (WIFEXITED(status)) return {ProcessPoll::State::Exited, WEXITSTATUS(status)};
  // Ended by a signal: reported as the shell does, 128 plus the signal number.
  return {ProcessPoll::State::Exited, 128 + WTERMSIG(status)};
}

}  // namespace

Json BrowserLaunchResult::to_json() const {
  return Json{{"pid", pid}, {"exitedEarly", exited_early}, {"exitCode", exit_code ? Json(*exit_code) : Json(nullptr)}};
}

LaunchSettings LaunchSettings::from_process() {
  LaunchSettings settings;
  settings.candidates = platform_browser_candidates(process_environment());
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Either display system is enough, and a variable that is set but empty counts as no display.
  settings.has_display = (display && *display) || (wayland && *wayland);
  settings.running_as_root = ::geteuid() == 0;
  const auto set_to_one = [](const char* name) {
    const char* value = std::getenv(name);
    return value && std::string_view(value) == "1";
  };
  settings.allow_no_sandbox = set_to_one(k_no_sandbox_variable) || set_to_one(k_no_sandbox_test_alias);
  // Both functions are empty in a default-constructed LaunchSettings, and calling an empty
  // std::function throws, so watch_early_exit needs them set. The steady clock keeps the window
  // right when the wall clock is changed.
  settings.now = [] { return std::chrono::steady_clock::now(); };
  settings.sleep_for = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  return settings;
}

Result<std::vector<std::string>> browser_arguments(const std::string& profile_folder,
                                                   const std::optional<std::string>& start_url,
                                                   const std::optional<std::string>& window_size,
                                                   const LaunchSettings& settings) {
  // --remote-debugging-pipe goes with the descriptors spawn_detached prepares; neither can change
  // alone.
  std::vector<std::string> arguments = {
      "--user-data-dir=" + profile_folder, "--remote-debugging-pipe",          "--no-first-run",
      "--no-default-browser-check",        "--disable-session-crashed-bubble", "--hide-crash-restore-bubble",
  };
  const std::string_view size = window_size ? trim_ascii(*window_size) : std::string_view{};
  if (!size.empty()) {
    const auto comma = size.find(',');
    // The search stops at the first comma: "1280,860,1" splits into "1280" and "860,1", and the
    // second part fails for its comma.
    if (comma == size.npos || !is_number(size.substr(0, comma)) || !is_number(size.substr(comma + 1)))
      return fail(fmt::format("refusing window size {}: expected width,height", *window_size));
    arguments.push_back(fmt::format("--window-size={}", size));
  }
  arguments.insert(arguments.end(),
                   {"--disable-background-networking", "--disable-component-update", "--disable-sync"});
  if (!settings.has_display) arguments.push_back("--headless=new");
  if (settings.allow_no_sandbox) arguments.push_back("--no-sandbox");
  std::string url = "about:blank";
  if (start_url && !trim_ascii(*start_url).empty()) {
    if (!allowed_start_url(trim_ascii(*start_url)))
      return fail(fmt::format("refusing start URL {}: only http:, https: and about:blank are allowed", *start_url));
    url = *start_url;
  }
  // After "--" the browser reads nothing as a switch.
  arguments.push_back("--");
  arguments.push_back(url);
  return arguments;
}

BrowserLaunchResult watch_early_exit(std::uint32_t pid, const std::function<ProcessPoll()>& poll,
                                     const LaunchSettings& settings) {
  const auto deadline = settings.now() + k_early_exit_window;
  for (;;) {
    // Polled before the deadline is looked at, so an exit during the last sleep is still reported.
    const ProcessPoll state = poll();
    if (state.state == ProcessPoll::State::Exited) return {pid, true, state.exit_code};
    // An unknown state ends the watch at once, since no later poll could supply an exit code.
    if (state.state == ProcessPoll::State::Unknown || settings.now() >= deadline) return {pid, false, std::nullopt};
    settings.sleep_for(k_early_exit_poll);
  }
}

std::string root_sandbox_refusal(const std::string& browser_path) {
  return fmt::format(
      "launch {}: the browser cannot run its sandbox as the root user. Start Halyx as an ordinary user, or set "
      "{}=1 to run workspace browsers without their sandbox (less safe).",
      browser_path, k_no_sandbox_variable);
}

Result<BrowserLaunchResult> launch_workspace_browser(const BrowserLaunchRequest& request,
                                                     const LaunchSettings& settings) {
  auto root = check_environment_id(request.environment_id);
  if (!root) return fail(root.error());
  const fs::path profile = *root / "browser";
  // C calls stop at a NUL, so a path holding one could be checked as one file and started as
  // another.
  if (auto clean = refuse_nul_in_path(request.browser_path); !clean) return fail(clean.error());
  // Made where it belongs, never through a link planted in the workspace.
  if (auto created = reach_workspace_folder(request.environment_id, "browser", MissingFolders::Create); !created)
    return fail("create " + created.error());
  std::error_code ec;
  // Comes before the detection check so that a missing file gets its own message.
  if (!fs::is_regular_file(request.browser_path, ec))
    return fail(fmt::format("browser executable not found: {}", request.browser_path));
  // Detection runs afresh for the launch and keeps one path per process name. With both Chromium
  // paths present, /usr/bin/chromium-browser is refused here.
  const auto detected = detect_browsers(settings.candidates);
  const bool known = std::any_of(detected.begin(), detected.end(),
                                 [&](const DetectedBrowser& b) { return ascii_iequal(b.path, request.browser_path); });
  if (!known) return fail(fmt::format("refusing to launch an undetected browser path: {}", request.browser_path));
  if (settings.running_as_root && !settings.allow_no_sandbox) return fail(root_sandbox_refusal(request.browser_path));
  auto arguments = browser_arguments(path_text(profile), request.start_url, request.window_size, settings);
  if (!arguments) return fail(arguments.error());
  // The port is the gateway's: taken first, so a port that is not free fails before any start.
  auto gateway = DevToolsGateways::process().open(request.cdp_port);
  if (!gateway)
    return fail(fmt::format("launch {}: 127.0.0.1:{}: {}", request.browser_path, request.cdp_port, gateway.error()));
  auto pipe = devtools_pipe_ends();
  if (!pipe) return fail(fmt::format("launch {}: {}", request.browser_path, pipe.error()));
  auto pid = spawn_detached(request.browser_path, *arguments, *pipe);
  if (!pid) return fail(fmt::format("launch {}: {}", request.browser_path, pid.error()));
  // The child has its own copies now. If we kept the write end open, our reader would not see end
  // of file when the browser goes.
  pipe->browser_reads = FileDescriptor();
  pipe->browser_writes = FileDescriptor();
  // Our two ends move to the gateway, so pipe must not be used after this.
  gateway->serve(std::move(pipe->we_write), std::move(pipe->we_read));
  const pid_t child = *pid;
  auto result = watch_early_exit(
      static_cast<std::uint32_t>(child), [child] { return poll_child(child); }, settings);
  // An early exit was already reaped by poll_child, and a second wait on that pid could take the
  // exit of a newer child with the same number.
  if (!result.exited_early) {
    // The browser outlives the command; someone must still collect its exit, or it would stay a
    // zombie in the process table.
    std::thread([child] {
      int status = 0;
      // A signal may interrupt the wait, which says nothing about the child, so it is repeated;
      // another error ends the thread.
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return result;
}

}  // namespace halyx
