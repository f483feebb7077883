/*
 * Reads /proc to list running processes, follow parent links, and find or stop the browser that
 * uses a given profile folder. process_snapshot builds the list from the stat and cmdline files;
 * the tree walk and the browser search work on that list alone, so they may name processes that
 * have since ended. Both the search and the stop accept a process only through names_profile. The
 * search needs a snapshot taken with arguments, because without them no process matches.
 */
#include "environment/process_table.h"

#include <dirent.h>
#include <signal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

namespace halyx {
namespace fs = std::filesystem;

// Reads to the end of the stream rather than by file size, since files under /proc usually report
// a size of 0.
std::optional<std::string> read_proc_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    return std::string(std::istreambuf_iterator<char>(in), {});
  } catch (const std::exception&) {
    // A process that ended after its file was opened fails the read ("No such process").
    return std::nullopt;
  }
}

namespace {

// /proc/PID/stat: "pid (comm) state ppid … starttime …"; comm may hold spaces and parentheses.
std::optional<ProcessInfo> read_stat(std::uint32_t pid) {
  auto stat = read_proc_file(fs::path("/proc") / std::to_string(pid) / "stat");
  if (!stat) return std::nullopt;
  // The last parenthesis ends the name whatever it contains: in "7 (a) b) S 1" the fields after it
  // are "S" and "1".
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  ProcessInfo info;
  info.pid = pid;
  std::string field;
  // Counting starts at 3 because pid and comm, fields 1 and 2, lie before the cut. A line that
  // ends before field 22 yields nothing.
  for (int index = 3; fields >> field; ++index) {
    if (index == 3) info.state = field.empty() ? '?' : field[0];
    if (index == 4) std::from_chars(field.data(), field.data() + field.size(), info.parent_pid);
    if (index == 22) {
      std::from_chars(field.data(), field.data() + field.size(), info.start_ticks);
      return info;
    }
  }
  return std::nullopt;
}

std::vector<std::string> read_arguments(std::uint32_t pid) {
  std::vector<std::string> arguments;
  auto cmdline = read_proc_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
  if (!cmdline) return arguments;
  std::size_t start = 0;
  // Each NUL ends an argument, so "a\0\0b\0" gives "a", "" and "b", with no extra empty one at the
  // end. A last piece without a NUL is kept.
  while (start < cmdline->size()) {
    auto end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    arguments.push_back(cmdline->substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

// Bytes outside A to Z stay as they are, so UTF-8 text is not damaged and the locale plays no
// part.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A folder path without "." and ".." steps or a trailing separator.
fs::path normal_folder(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  // lexically_normal keeps a trailing separator: "/a/./b/../c/" becomes "/a/c/", and its parent
  // "/a/c" is the wanted folder. The root "/" has no relative part and is left alone. Links are
  // not resolved.
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

// Profile folders compare as the browser's platform does: ASCII letters without regard to case.
std::string profile_key(const fs::path& path) {
  return ascii_lower(normal_folder(path).native());
}

}  // namespace

std::vector<ProcessInfo> process_snapshot(bool with_arguments) {
  std::vector<ProcessInfo> processes;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return processes;
  while (const dirent* entry = ::readdir(proc.get())) {
    std::uint32_t pid = 0;
    const std::string_view name = entry->d_name;
    // Only names made wholly of digits are processes; "self" fails to parse, and a name such as
    // "12x" leaves a rest.
    const auto parsed = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parsed.ec != std::errc() || parsed.ptr != name.data() + name.size()) continue;
    auto info = read_stat(pid);
    if (!info || info->state == 'Z' || info->state == 'X') continue;
    if (with_arguments) info->arguments = read_arguments(pid);
    processes.push_back(std::move(*info));
  }
  return processes;
}

// Works on a stack of parents. With 10 the parent of 11 and 12, 12 of 13 and 11 of 14, the result
// is 10, 11, 12, 13, 14. The added set keeps a pid from entering twice, so a loop in the parent
// links still ends.
std::vector<std::uint32_t> process_tree(std::uint32_t root_pid, const std::vector<ProcessInfo>& snapshot) {
  std::vector<std::uint32_t> tree{root_pid};
  std::set<std::uint32_t> added{root_pid};
  std::vector<std::uint32_t> pending{root_pid};
  while (!pending.empty()) {
    const std::uint32_t parent = pending.back();
    pending.pop_back();
    for (const auto& process : snapshot) {
      if (process.parent_pid != parent || process.pid == parent || added.contains(process.pid)) continue;
      added.insert(process.pid);
      tree.push_back(process.pid);
      pending.push_back(process.pid);
    }
  }
  return tree;
}

bool process_alive(std::uint32_t pid) {
  if (pid == 0) return false;
  auto info = read_stat(pid);
  return info && info->state != 'Z' && info->state != 'X';
}

std::optional<std::uint32_t> find_browser_process(const fs::path& profile_folder,
                                                  const std::vector<ProcessInfo>& snapshot) {
  const ProcessInfo* best = nullptr;
  for (const auto& process : snapshot) {
    const auto switches = command_line_switches(process.arguments);
    // The second test covers a command line held as one argument with spaces between its switches,
    // where --type= is not at the start.
    const bool helper = std::any_of(switches.begin(), switches.end(), [](const std::string& argument) {
      const std::string lowered = ascii_lower(argument);
      return lowered.starts_with("--type=") || lowered.find(" --type=") != std::string::npos;
    });
    if (helper || !names_profile(process.arguments, profile_folder)) continue;
    if (!best || process.start_ticks < best->start_ticks) best = &process;
  }
  if (!best) return std::nullopt;
  return best->pid;
}

// The span points into the caller's vector and is valid only while that lives unchanged.
std::span<const std::string> command_line_switches(const std::vector<std::string>& arguments) {
  const auto end = std::find(arguments.begin(), arguments.end(), "--");
  return {arguments.begin(), end};
}

std::optional<std::string> user_data_dir_argument(const std::vector<std::string>& arguments) {
  constexpr std::string_view k_switch = "--user-data-dir=";
  for (const auto& argument : command_line_switches(arguments)) {
    if (argument.starts_with(k_switch)) return argument.substr(k_switch.size());
  }
  return std::nullopt;
}

bool names_profile(const std::vector<std::string>& arguments, const fs::path& profile_folder) {
  const auto value = user_data_dir_argument(arguments);
  if (!value) return false;
  const fs::path given(*value);
  // A relative value depends on the other process's working folder, so it cannot be compared. An
  // empty value is not absolute and fails here too.
  return given.is_absolute() && profile_key(given) == profile_key(profile_folder);
}

Result<void> stop_browser_tree(std::uint32_t pid, const fs::path& environments_root) {
  if (pid == 0) return {};
  const auto snapshot = process_snapshot(true);
  const auto target = std::find_if(snapshot.begin(), snapshot.end(), [&](const auto& p) { return p.pid == pid; });
  if (target == snapshot.end()) return {};  // already gone
  const auto profile = user_data_dir_argument(target->arguments);
  if (!profile) return {};
  // The profile of the workspace the folder's name would make it, matched as the finder matches.
  const fs::path workspace = normal_folder(fs::path(*profile)).parent_path();
  // With root /e, "/e/ws/browser" is rebuilt as itself and matches, while "/x/ws/browser" is
  // rebuilt as "/e/ws/browser" and does not.
  if (!names_profile(target->arguments, environments_root / workspace.filename() / "browser")) return {};
  for (const auto member : process_tree(pid, snapshot)) {
    // ESRCH means the process ended after the snapshot, which is the wanted result. Any other
    // error stops the loop, leaving later members unsignalled.
    if (::kill(static_cast<pid_t>(member), SIGKILL) != 0 && errno != ESRCH)
      return fail(fmt::format("taskkill: {}", std::error_code(errno, std::generic_category()).message()));
  }
  return {};
}

}  // namespace halyx
