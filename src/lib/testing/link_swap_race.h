#pragma once
// A race for writers below the data folder: while `save` runs over and over, another thread swaps
// a folder on the way and a link to a folder outside with renameat2(RENAME_EXCHANGE), so the path
// names the real folder and the link in turn. A writer that checks a folder and then writes by
// path puts files outside; one that writes through the folder it checked never does.

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace halyx::testing {

// The time a race runs: long enough that a path-following writer is caught many times over.
inline constexpr std::chrono::seconds k_link_swap_race_duration{10};

struct LinkSwapCount {
  int saved = 0;    // saves that succeeded
  int refused = 0;  // saves that failed (the walk met the link)
  int swaps = 0;
  int outside = 0;  // entries that reached the outside folder
};

// `folder` must exist; `outside` is made. `save(n)` answers whether the n-th save succeeded.
inline LinkSwapCount race_link_swap(const std::filesystem::path& folder, const std::filesystem::path& outside,
                                    const std::function<bool(int)>& save,
                                    std::chrono::seconds duration = k_link_swap_race_duration) {
  namespace fs = std::filesystem;
  LinkSwapCount count;
  fs::create_directories(outside);
  const fs::path link = folder.parent_path() / (folder.filename().native() + ".swap");
  fs::create_directory_symlink(outside, link);
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    while (!stop.load())
      if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
  });
  const auto end = std::chrono::steady_clock::now() + duration;
  for (int n = 0; std::chrono::steady_clock::now() < end; ++n) (save(n) ? count.saved : count.refused)++;
  stop = true;
  swapper.join();
  count.swaps = swaps.load();
  // Put the real folder back under its name.
  if (fs::is_symlink(folder)) ::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  for (auto it = fs::recursive_directory_iterator(outside); it != fs::recursive_directory_iterator(); ++it)
    ++count.outside;
  return count;
}

}  // namespace halyx::testing
