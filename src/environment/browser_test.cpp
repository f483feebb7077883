/*
 * Tests browser detection, the launch and its early-exit watch, and the commands that find, list
 * and stop a workspace's browser. Most cases need no real browser: detection runs on files in a
 * temporary folder, the watch on a clock the test moves itself, and find and stop on shell
 * processes with a browser's switches. The fixture records the processes it starts, and its
 * teardown kills and reaps them even after a failed assertion. Tests that need /usr/bin/chromium
 * skip themselves without it, and those that set environment variables clear them again.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "environment/browser_detection.h"
#include "environment/browser_launch.h"
#include "environment/devtools_http.h"
#include "environment/environment_commands.h"
#include "environment/process_table.h"
#include "environment/workspace_paths.h"
#include "testing/app_data_folder.h"
#include "testing/command_caller.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CommandCaller;

// The returned function holds its own copy of the map, so it can outlive the caller's. A name
// missing from the map gives nullopt, just as an unset variable does.
EnvironmentLookup lookup(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

class BrowserTest : public testing::AppDataTest {
 protected:
  // A child that has not reached its setpgid leads no group yet, so the group kill misses it and
  // the kill by pid is needed as well. The wait then removes the zombie. The base class comes
  // last, when the processes have ended.
  void TearDown() override {
    // Each stand-in leads its own process group, so this also ends the children it forked.
    for (pid_t pid : m_started) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    AppDataTest::TearDown();
  }

  // A stand-in process with the given arguments (shown in /proc), which sleeps until killed.
  pid_t start_sleeper(std::vector<std::string> arguments, bool with_child = false) {
    // With a child, the shell stays as the parent of a background sleep, which makes a tree of two
    // processes; otherwise exec turns the shell itself into the sleep, a tree of one. The last
    // "sh" fills $0, so the given arguments become positional parameters and are not run as
    // script.
    std::vector<std::string> argv = {"/bin/sh", "-c", with_child ? "sleep 60 & wait" : "exec sleep 60", "sh"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = ::fork();
    // The child is a copy of the whole test process. If execv fails it has to leave through _exit,
    // because returning from here would run the remaining tests a second time.
    if (pid == 0) {
      ::setpgid(0, 0);
      std::vector<char*> raw;
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      ::execv("/bin/sh", raw.data());
      ::_exit(127);
    }
    m_started.push_back(pid);
    return pid;
  }

  // Asks every 20 ms and once more after the deadline, so a condition that came true during the
  // last sleep still counts. It serves for changes that other processes make at their own pace.
  template <class Predicate>
  static bool eventually(Predicate predicate, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (predicate()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return predicate();
  }

  // A test that forks by itself must add its child here, as ZombieCountsAsDead does, or nothing
  // reaps it.
  std::vector<pid_t> m_started;
};

// Three browsers are expected: Edge from PF because PF86 holds nothing, Chrome once although two
// folders have it, and Vivaldi through its link.
TEST_F(BrowserTest, WindowsCandidateTableOnAFakeTree) {
  const fs::path pf = m_temp / "PF", pf86 = m_temp / "PF86", lad = m_temp / "LAD";
  write(pf / "Microsoft/Edge/Application/msedge.exe", "");
  write(pf / "Google/Chrome/Application/chrome.exe", "");
  write(lad / "Google/Chrome/Application/chrome.exe", "");
  fs::create_directories(pf / "BraveSoftware/Brave-Browser/Application/brave.exe");  // a folder does not count
  write(m_temp / "real-vivaldi", "");
  fs::create_directories(lad / "Vivaldi/Application");
  fs::create_symlink(m_temp / "real-vivaldi", lad / "Vivaldi/Application/vivaldi.exe");  // links are followed
  const auto env =
      lookup({{"ProgramFiles", pf.string()}, {"ProgramFiles(x86)", pf86.string()}, {"LOCALAPPDATA", lad.string()}});
  const auto found = detect_browsers(windows_browser_candidates(env));
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].to_json(), (Json{{"processName", "msedge"},
                                      {"displayName", "Microsoft Edge"},
                                      {"path", (pf / "Microsoft/Edge/Application/msedge.exe").string()}}));
  EXPECT_EQ(found[1].path, (pf / "Google/Chrome/Application/chrome.exe").string());  // PF before LAD
  EXPECT_EQ(found[2].process_name, "vivaldi");

  // Without LOCALAPPDATA its candidates are relative and never count, even if such a path exists here.
  const auto defaults = windows_browser_candidates(lookup({}));
  // Index 1 is the Edge row under ProgramFiles and index 4 the Chrome row under LOCALAPPDATA, so
  // reordering the table means changing these numbers.
  EXPECT_EQ(defaults[1].path, fs::path("C:\\Program Files") / "Microsoft" / "Edge" / "Application" / "msedge.exe");
  EXPECT_FALSE(defaults[4].path.is_absolute());
  // From inside LAD the relative path Google/Chrome/Application/chrome.exe does name a file, so
  // only the absolute-path check can keep the result empty. The working folder belongs to the
  // whole process and is put back for the tests that follow.
  const fs::path previous = fs::current_path();
  fs::current_path(m_temp / "LAD");
  EXPECT_TRUE(detect_browsers(windows_browser_candidates(lookup({}))).empty());
  fs::current_path(previous);
}

TEST_F(BrowserTest, LinuxTableFindsDebiansChromium) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
  // /usr/bin/chromium is the first row of the Linux table, so it is the first result whatever else
  // is installed.
  const auto found = detect_installed_browsers();
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].to_json(),
            (Json{{"processName", "chromium"}, {"displayName", "Chromium"}, {"path", "/usr/bin/chromium"}}));
}

TEST_F(BrowserTest, LaunchArguments) {
  // The defaults say no display and no permission to drop the sandbox, so the list has
  // --headless=new and lacks --no-sandbox.
  LaunchSettings settings;
  auto plain = browser_arguments("/p/browser", std::nullopt, std::nullopt, settings);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain,
            (std::vector<std::string>{
                "--user-data-dir=/p/browser", "--remote-debugging-pipe", "--no-first-run", "--no-default-browser-check",
                "--disable-session-crashed-bubble", "--hide-crash-restore-bubble", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--headless=new", "--", "about:blank"}));
  settings.has_display = true;
  settings.allow_no_sandbox = true;
  // The blanks around the size must be gone from the switch, while the space inside the URL is
  // kept as it is.
  auto sized = browser_arguments("/p", std::string("https://example.com/a b"), std::string(" 1280,860 "), settings);
  ASSERT_TRUE(sized);
  EXPECT_EQ(std::count(sized->begin(), sized->end(), "--window-size=1280,860"), 1);
  EXPECT_EQ(std::count(sized->begin(), sized->end(), "--headless=new"), 0);
  // The list ends with --no-sandbox, "--" and the URL. A switch added after the separator would be
  // read as a value, and this position check would catch it.
  EXPECT_EQ(sized->at(sized->size() - 3), "--no-sandbox");
  EXPECT_EQ(sized->back(), "https://example.com/a b");

  // A URL or size that is blank counts as not given and is accepted. The scheme is compared
  // without regard to case, and a refusal repeats the text as the caller gave it.
  struct Case {
    std::optional<std::string> url, size;
    std::string error;  // "" when accepted
  } cases[] = {
      {"   ", "", ""},
      {"HTTP://localhost:3000/", std::nullopt, ""},
      {"about:blank", std::nullopt, ""},
      {"--utility-cmd-prefix=/bin/sh", std::nullopt,
       "refusing start URL --utility-cmd-prefix=/bin/sh: only http:, https: and about:blank are allowed"},
      {"file:///etc/passwd", std::nullopt,
       "refusing start URL file:///etc/passwd: only http:, https: and about:blank are allowed"},
      {"javascript:alert(1)", std::nullopt,
       "refusing start URL javascript:alert(1): only http:, https: and about:blank are allowed"},
      {std::nullopt, "1280x860", "refusing window size 1280x860: expected width,height"},
      {std::nullopt, "1280,860,1", "refusing window size 1280,860,1: expected width,height"},
      {std::nullopt, "-1,2", "refusing window size -1,2: expected width,height"},
  };
  for (const auto& c : cases) {
    auto arguments = browser_arguments("/p", c.url, c.size, settings);
    // An accepted call is turned into an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(arguments ? std::string() : arguments.error(), c.error) << c.url.value_or("") << c.size.value_or("");
  }
}

// No real time passes: sleep_for moves the clock that now reads, which makes the number of polls
// exact.
TEST_F(BrowserTest, EarlyExitWatchOnAVirtualClock) {
  auto now = std::chrono::steady_clock::time_point{};
  LaunchSettings settings;
  settings.now = [&] { return now; };
  std::vector<std::chrono::milliseconds> sleeps;
  settings.sleep_for = [&](std::chrono::milliseconds d) {
    sleeps.push_back(d);
    now += d;
  };
  int polls = 0;
  auto running = watch_early_exit(
      42, [&] { return ++polls, ProcessPoll{}; }, settings);
  EXPECT_EQ(running.to_json(), (Json{{"pid", 42}, {"exitedEarly", false}, {"exitCode", nullptr}}));
  EXPECT_EQ(polls, 16);  // at 0, 100, …, 1500 ms
  // Sixteen polls have fifteen sleeps between them, because the poll at 1500 ms finds the deadline
  // reached and returns without sleeping.
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(15, 100ms));

  polls = 0;
  // Three polls find the process running, and the fourth, 300 ms into the window, reports the exit
  // with code 21.
  auto exits = watch_early_exit(
      7,
      [&] {
        return ++polls < 4 ? ProcessPoll{} : ProcessPoll{ProcessPoll::State::Exited, 21};
      },
      settings);
  EXPECT_EQ(exits.to_json(), (Json{{"pid", 7}, {"exitedEarly", true}, {"exitCode", 21}}));
  // The unknown state ends the watch at the first poll and must not be passed off as an early
  // exit.
  auto unknown = watch_early_exit(
      7,
      [] {
        return ProcessPoll{ProcessPoll::State::Unknown, 0};
      },
      settings);
  EXPECT_FALSE(unknown.exited_early);
}

TEST_F(BrowserTest, LaunchChecksAndABrowserThatExitsAtOnce) {
  const fs::path fake = m_temp / "bin" / "fake-browser";
  // Ends with code 3 whatever arguments it gets, so the watch should see the exit inside its
  // window.
  write(fake, "#!/bin/sh\nexit 3\n");
  ::chmod(fake.c_str(), 0755);
  // The same file name in another folder shows that the whole path is compared, not just the name.
  write(m_temp / "bin" / "copy" / "fake-browser", "#!/bin/sh\nexit 0\n");
  LaunchSettings settings = LaunchSettings::from_process();
  // Puts the script in place of the platform's table, so it is the one path that counts as
  // detected. The root flag is cleared so that the launch also goes through when the tests run as
  // root.
  settings.candidates = {{"fake", "Fake", fake}};
  settings.running_as_root = false;
  BrowserLaunchRequest request{"ws", fake.string(), 9, std::nullopt, std::nullopt};
  auto result = launch_workspace_browser(request, settings);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->exited_early);
  EXPECT_EQ(result->exit_code, 3);
  EXPECT_FALSE(process_alive(result->pid));  // reaped by the watch
  // The test never makes this folder; the launch has to create the profile itself.
  EXPECT_TRUE(fs::is_directory(m_data / "environments" / "ws" / "browser"));

  struct Case {
    std::string path, error;
  } cases[] = {
      {(m_temp / "bin" / "missing").string(), "browser executable not found: " + (m_temp / "bin" / "missing").string()},
      {(m_temp / "bin" / "copy" / "fake-browser").string(),
       "refusing to launch an undetected browser path: " + (m_temp / "bin" / "copy" / "fake-browser").string()},
  };
  // Both refusals come before the gateway is asked for the port, so the port in the request plays
  // no part here.
  for (const auto& c : cases) {
    request.browser_path = c.path;
    auto refused = launch_workspace_browser(request, settings);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.error);
  }
  // The path is valid again, which leaves the root check as the reason to refuse. allow_no_sandbox
  // is cleared outright, since from_process may have found the variable set.
  request.browser_path = fake.string();
  settings.running_as_root = true;
  settings.allow_no_sandbox = false;
  auto as_root = launch_workspace_browser(request, settings);
  ASSERT_FALSE(as_root);
  EXPECT_EQ(as_root.error(), "launch " + fake.string() +
                                 ": the browser cannot run its sandbox as the root user. Start Halyx as an ordinary "
                                 "user, or set HALYX_BROWSER_NO_SANDBOX=1 to run workspace browsers without their "
                                 "sandbox (less safe).");
}

// Only the exact text "1" switches the sandbox off, under either name; "0", an empty value and
// "true" leave it on.
TEST(LaunchSettings, EitherSandboxVariableSetToOneLeavesTheSandboxOff) {
  struct Case {
    const char* variable;
    const char* value;
    bool allowed;
  } cases[] = {
      {"HALYX_BROWSER_NO_SANDBOX", "1", true},     {"HALYX_TEST_BROWSER_NO_SANDBOX", "1", true},
      {"HALYX_BROWSER_NO_SANDBOX", "0", false},    {"HALYX_BROWSER_NO_SANDBOX", "", false},
      {"HALYX_BROWSER_NO_SANDBOX", "true", false}, {nullptr, nullptr, false},
  };
  // Both variables are cleared before each row, so neither the row before nor the environment the
  // tests were started in can decide the outcome.
  for (const auto& c : cases) {
    ::unsetenv(k_no_sandbox_variable);
    ::unsetenv(k_no_sandbox_test_alias);
    if (c.variable) ::setenv(c.variable, c.value, 1);
    EXPECT_EQ(LaunchSettings::from_process().allow_no_sandbox, c.allowed)
        << (c.variable ? c.variable : "neither") << "=" << (c.value ? c.value : "");
  }
  ::unsetenv(k_no_sandbox_variable);
  ::unsetenv(k_no_sandbox_test_alias);
}

TEST(ProcessTable, AFileThatFailsItsReadReadsAsNothing) {
  // A directory opens but fails its read, as the file of a process that ended meanwhile does.
  EXPECT_EQ(read_proc_file(std::filesystem::temp_directory_path()), std::nullopt);
  EXPECT_EQ(read_proc_file("/proc/no-such-process/stat"), std::nullopt);
  // A process's stat line carries its name in parentheses, so finding the closing one shows that
  // real content was read.
  const auto own = read_proc_file("/proc/self/stat");
  ASSERT_TRUE(own.has_value());
  EXPECT_NE(own->find(')'), std::string::npos);
}

TEST_F(BrowserTest, ProcessTableFindAndStop) {
  const fs::path profile = m_data / "environments" / "ws" / "browser";
  fs::create_directories(profile);
  fs::create_directories(m_data / "environments" / "other" / "browser");
  // The process that find must return and stop must end, together with its one child.
  const pid_t browser = start_sleeper({"--user-data-dir=" + profile.string(), "--remote-debugging-port=1"}, true);
  const pid_t renderer = start_sleeper({"--type=renderer", "--user-data-dir=" + profile.string()});
  const pid_t other = start_sleeper({"--user-data-dir=" + (m_data / "environments" / "other" / "browser").string()});
  // Has a profile switch, but for a folder outside the environments root. Its child lets the test
  // check later that the whole tree was left alone.
  const pid_t foreign = start_sleeper({"--user-data-dir=" + (m_temp / "not-a-workspace").string()}, true);
  const pid_t plain = start_sleeper({});
  // Every sleeper has forked its child before any lookup, so a busy machine cannot race the tests.
  ASSERT_TRUE(eventually([&] {
    const auto snapshot = process_snapshot(false);
    return process_tree(browser, snapshot).size() == 2 && process_tree(foreign, snapshot).size() == 2;
  }));

  CommandCaller commands(bind_environment_commands);
  auto found = commands.call("environment_find_browser_pid", {{"environmentId", "ws"}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->json(), browser);
  auto none = commands.call("environment_find_browser_pid", {{"environmentId", "nobody"}});
  // A workspace without a browser is an ordinary answer, null, and not an error.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->json().is_null());

  auto tree = commands.call("environment_list_processes", {{"rootPid", static_cast<std::uint32_t>(browser)}});
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->json().size(), 2u);
  // The root comes first in the list, which is why index 1 is taken as its child further down.
  EXPECT_EQ(tree->json()[0], browser);
  auto lone = commands.call("environment_list_processes", {{"rootPid", static_cast<std::uint32_t>(plain)}});
  EXPECT_EQ(lone->json(), Json::array({plain}));

  // Foreign pids: a profile outside the environments root, no profile at all, and pid 0.
  for (pid_t pid : {foreign, plain, pid_t{0}}) {
    // A stop that does not apply still succeeds with null, so the result alone proves nothing; the
    // checks after the loop show that the processes are alive.
    auto stopped = commands.call("environment_stop_browser", {{"pid", static_cast<std::uint32_t>(pid)}});
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_TRUE(stopped->json().is_null());
  }
  EXPECT_TRUE(process_alive(foreign));
  EXPECT_EQ(process_tree(foreign, process_snapshot(false)).size(), 2u);
  EXPECT_TRUE(process_alive(plain));

  auto stopped = commands.call("environment_stop_browser", {{"pid", static_cast<std::uint32_t>(browser)}});
  ASSERT_TRUE(stopped) << stopped.error();
  // Taken from the list made before the stop, because the tree can no longer be walked once its
  // root is gone.
  const auto children = tree->json()[1].get<std::uint32_t>();
  ::waitpid(browser, nullptr, 0);
  EXPECT_FALSE(process_alive(browser));
  // The sleep is a grandchild, which the test cannot wait for, so it polls until the process has
  // gone.
  EXPECT_TRUE(eventually([&] { return !process_alive(children); }));
  EXPECT_TRUE(process_alive(renderer));  // not in the browser's tree here
  EXPECT_TRUE(process_alive(other));

  // The browser was reaped above, so this asks about a pid that has left the process table.
  auto alive = commands.call("environment_process_alive", {{"pid", static_cast<std::uint32_t>(browser)}});
  EXPECT_EQ(alive->json(), false);
  // A pid that no longer exists stops without an error.
  EXPECT_TRUE(commands.call("environment_stop_browser", {{"pid", static_cast<std::uint32_t>(browser)}}));
}

// Whatever the finder takes for a workspace's browser, the stop ends, and nothing else.
TEST_F(BrowserTest, FindAndStopMatchTheSameProfiles) {
  const fs::path profile = m_data / "environments" / "ws" / "browser";
  fs::create_directories(profile);
  // A second name for the same folder. The last row expects it not to match, so a link to the
  // profile is not taken for the profile.
  fs::create_directory_symlink(profile, m_temp / "linked-profile");
  // The whole path in capitals, for the row that expects letter case to make no difference.
  std::string upper = profile.string();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A trailing slash, a step through ".." and other letter case still name the profile. A longer
  // path that contains it, a sibling with a suffix, a subfolder and a relative form do not.
  struct Case {
    std::string profile_argument;
    bool matches;
  } cases[] = {
      {profile.string(), true},
      {profile.string() + "/", true},
      {(profile / ".." / "browser").string(), true},
      {upper, true},
      {"/elsewhere" + profile.string(), false},
      {profile.string() + "-old", false},
      {(profile / "sub").string(), false},
      {profile.lexically_relative("/").string(), false},
      {(m_temp / "linked-profile").string(), false},
  };
  CommandCaller commands(bind_environment_commands);
  // Each row ends its own process before the next one starts, since a survivor with a matching
  // profile could answer the next row's find.
  for (const auto& c : cases) {
    // With a child the shell stays in place and keeps the switch on its command line; the other
    // form would replace it with the command line of sleep.
    const pid_t pid = start_sleeper({"--user-data-dir=" + c.profile_argument}, true);
    // The lookup reads the command line, so it waits for the stand-in to have started.
    ASSERT_TRUE(eventually([&] {
      // Until its exec, the forked child still shows the command line of the test program, which
      // has no profile switch.
      const auto snapshot = process_snapshot(true);
      return std::any_of(snapshot.begin(), snapshot.end(), [&](const ProcessInfo& process) {
        return process.pid == static_cast<std::uint32_t>(pid) && user_data_dir_argument(process.arguments);
      });
    }));
    auto found = commands.call("environment_find_browser_pid", {{"environmentId", "ws"}});
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->json() == Json(pid), c.matches) << c.profile_argument << " found as " << found->json();
    ASSERT_TRUE(commands.call("environment_stop_browser", {{"pid", static_cast<std::uint32_t>(pid)}}));
    // Only for a row that expects the stop to work: waiting on a process left alone would block
    // until its sleep of 60 seconds ends.
    if (c.matches) ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(!process_alive(pid), c.matches) << c.profile_argument;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// After "--" every argument is a value: a start URL naming another workspace's profile makes no
// browser of it, for the finder as for the stop.
TEST(CommandLineSwitches, FindAndStopReadTheSameSwitches) {
  const std::string profile = "/data/environments/ws/browser";
  const auto process = [](std::uint32_t pid, std::uint64_t start, std::vector<std::string> arguments) {
    return ProcessInfo{pid, 1, start, 'S', std::move(arguments)};
  };
  // Only 12 qualifies. 10 uses another profile and has this one merely inside its URL, 11 has the
  // switch after "--", and 13 is a renderer. The --type=renderer of 12 stands after "--" and so
  // does not make it one. 13 also has the lowest start value, so picking by that alone would give
  // the wrong answer.
  const std::vector<ProcessInfo> snapshot = {
      process(10, 1,
              {"/bin/browser", "--user-data-dir=/data/environments/other/browser", "--",
               "https://x.test/?--user-data-dir=" + profile}),
      process(11, 2, {"/bin/browser", "--", "--user-data-dir=" + profile}),
      process(12, 3, {"/bin/browser", "--user-data-dir=" + profile, "--", "--type=renderer"}),
      process(13, 0, {"/bin/browser", "--type=renderer", "--user-data-dir=" + profile}),
  };
  EXPECT_EQ(find_browser_process(profile, snapshot), std::optional<std::uint32_t>(12));
  EXPECT_EQ(user_data_dir_argument(snapshot[0].arguments), "/data/environments/other/browser");
  EXPECT_EQ(user_data_dir_argument(snapshot[1].arguments), std::nullopt);
  // Four arguments give two entries, because what follows the separator is not read as a switch.
  EXPECT_EQ(command_line_switches(snapshot[2].arguments).size(), 2u);
}

TEST_F(BrowserTest, ZombieCountsAsDead) {
  const pid_t child = ::fork();
  // Ends at once, and nothing waits for it before TearDown, so it stays a zombie for the whole
  // test.
  if (child == 0) ::_exit(0);
  m_started.push_back(child);
  ASSERT_TRUE(eventually([&] { return !process_alive(child); }));
  // Still a zombie (not reaped), yet dead to the check.
  EXPECT_TRUE(fs::exists(fs::path("/proc") / std::to_string(child)));
}

// Binding to port 0 lets the system choose a free port, which getsockname then reads back. The
// socket is closed again, so the number is not reserved and should be used soon.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST_F(BrowserTest, RealChromiumAnswersDevToolsAndStops) {
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
  // As root the browser cannot use its sandbox; this test asks for it to be left off.
  if (::geteuid() == 0) ::setenv(k_no_sandbox_variable, "1", 1);
  // Goes the whole way through the commands: launch, a DevTools answer over the port, find, list
  // and stop, and at the end the port must be free again.
  CommandCaller commands(bind_environment_commands);
  const int port = free_port();
  auto launched = commands.call("environment_launch_browser", {{"environmentId", "live"},
                                                               {"browserPath", "/usr/bin/chromium"},
                                                               {"cdpPort", static_cast<std::uint16_t>(port)},
                                                               {"windowSize", "800,600"}});
  ::unsetenv(k_no_sandbox_variable);
  ASSERT_TRUE(launched) << launched.error();
  const auto pid = launched->json()["pid"].get<std::uint32_t>();
  // Collects the pids seen during the test, so that the end can check that all of them are gone
  // and not just the root.
  std::vector<std::uint32_t> everything{pid};
  // The fallback for a stop that leaves something running. It reads the tree anew, because the
  // browser may have started more processes since the list was made.
  const auto cleanup = [&] {
    for (auto p : process_tree(pid, process_snapshot(false))) everything.push_back(p);
    for (auto p : everything) ::kill(static_cast<pid_t>(p), SIGKILL);
  };
  EXPECT_FALSE(launched->json()["exitedEarly"].get<bool>()) << launched->json().dump();

  const std::string version_url = fmt::format("http://127.0.0.1:{}/json/version", port);
  // Result needs a first value; this text is replaced by the first request.
  Result<Json> version = fail("not asked yet");
  // An open port does not mean that the browser is ready to answer, so the request is repeated for
  // up to 20 seconds.
  eventually([&] { return static_cast<bool>(version = cdp_http_get_json(version_url, 500u)); }, 20s);
  ASSERT_TRUE(version) << version.error();
  EXPECT_TRUE(version->contains("Browser"));
  EXPECT_TRUE(version->contains("webSocketDebuggerUrl"));
  auto in_use = commands.call("environment_port_in_use", {{"port", static_cast<std::uint16_t>(port)}});
  EXPECT_EQ(in_use->json(), true);

  auto found = commands.call("environment_find_browser_pid", {{"environmentId", "live"}});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->json(), pid);
  auto tree = commands.call("environment_list_processes", {{"rootPid", pid}});
  ASSERT_TRUE(tree);
  // Chromium splits its work over several processes, so a tree of one would mean that the listing
  // missed the children.
  EXPECT_GT(tree->json().size(), 1u);
  for (const auto& member : tree->json()) everything.push_back(member.get<std::uint32_t>());

  auto stopped = commands.call("environment_stop_browser", {{"pid", pid}});
  EXPECT_TRUE(stopped) << (stopped ? "" : stopped.error());
  // The browser is a child of this process, and the launch's detached thread collects its exit;
  // this test must not wait for it as well, so it polls.
  const bool all_gone = eventually([&] {
    return std::none_of(everything.begin(), everything.end(), [](std::uint32_t p) { return process_alive(p); });
  });
  // Runs before the expectation so that a failure leaves no browser behind.
  if (!all_gone) cleanup();
  EXPECT_TRUE(all_gone);
  // The launch opened this port through the gateway in this process, so the end of the browser is
  // not enough: the gateway has to let go of it too, which may take a moment.
  EXPECT_TRUE(eventually([&] { return !loopback_port_in_use(static_cast<std::uint16_t>(port)); }));
}

}  // namespace
}  // namespace halyx
