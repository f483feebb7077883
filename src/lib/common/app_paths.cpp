/*
 * Picks the data folder from the environment and makes sure it exists. Missing parents are created
 * from the top down by recursion, and folders already there keep their mode.
 */
#include "common/app_paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "common/product.h"

namespace halyx {
namespace fs = std::filesystem;

namespace {

// The data folder and the parents it lacks, each made 0700.
Result<void> create_private_dirs(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return {};
  // The recursion ends at the first existing folder, or at a path that is its own parent, such as
  // "/".
  if (path.has_parent_path() && path.parent_path() != path) {
    if (auto parent = create_private_dirs(path.parent_path()); !parent) return parent;
  }
  // EEXIST is accepted because another process may create the folder after the check above.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(std::error_code(errno, std::generic_category()).message());
  return {};
}

}  // namespace

Result<fs::path> app_data_dir() {
  fs::path base;
  // An empty or relative XDG_DATA_HOME counts as unset, and HOME decides.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".local" / "share";
  } else {
    return fail("app data dir: neither XDG_DATA_HOME nor HOME is set");
  }
  const fs::path dir = base / k_app_identifier;
  if (auto created = create_private_dirs(dir); !created) return fail("app data dir: " + created.error());
  return dir;
}

}  // namespace halyx
