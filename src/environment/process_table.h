#pragma once
// The machine's process table as /proc shows it: ids, parents, start times and command lines.
// Every call takes a fresh snapshot; nothing is cached. Safe from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace halyx {

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
  std::uint64_t start_ticks = 0;  // clock ticks after boot
  char state = '?';
  std::vector<std::string> arguments;
};

// The whole of a small file under /proc, or nothing when it cannot be opened or read: a process
// that ends while its file is read reads as gone.
std::optional<std::string> read_proc_file(const std::filesystem::path& path);

// Every live process; command lines only when asked for. Zombies are left out (they have ended).
std::vector<ProcessInfo> process_snapshot(bool with_arguments);

// The root first (even when it does not exist), then every descendant in discovery order.
std::vector<std::uint32_t> process_tree(std::uint32_t root_pid, const std::vector<ProcessInfo>& snapshot);

// A zombie (ended, not yet reaped) counts as dead.
bool process_alive(std::uint32_t pid);

// The browser process (not a helper with "--type=") whose arguments name the profile folder
// (`names_profile`); the earliest started one when several do.
std::optional<std::uint32_t> find_browser_process(const std::filesystem::path& profile_folder,
                                                  const std::vector<ProcessInfo>& snapshot);

// The part of a command line that may hold switches: everything before the first "--", after
// which every argument is a plain value (a start URL may read like any switch).
std::span<const std::string> command_line_switches(const std::vector<std::string>& arguments);

// The value of the process's "--user-data-dir=" switch, when it has one.
std::optional<std::string> user_data_dir_argument(const std::vector<std::string>& arguments);

// True when the "--user-data-dir=" switch names exactly that folder: an absolute path equal to it
// after removing "." and ".." steps and a trailing separator, ASCII letters compared without regard
// to case. The finder and the stop match a profile only through this.
bool names_profile(const std::vector<std::string>& arguments, const std::filesystem::path& profile_folder);

// Ends a workspace browser and its whole process tree, forced. Only a process whose switches name
// the profile folder of a workspace under `environments_root` (`names_profile`) is touched: a saved
// pid may by now belong to anything.
Result<void> stop_browser_tree(std::uint32_t pid, const std::filesystem::path& environments_root);

}  // namespace halyx
