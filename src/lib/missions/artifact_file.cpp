#include "missions/artifact_file.h"

#include <fmt/format.h>

#include <filesystem>

#include "common/app_paths.h"
#include "common/atomic_file.h"
#include "common/no_follow_folders.h"
#include "common/sanitize_segment.h"
#include "common/utf8_text.h"

namespace halyx {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_artifacts_folder = "artifacts";

// The reason of a folder failure, without the path it reached: the message names the plan folder.
std::string reason_of(const std::string& error) {
  const std::size_t cut = error.rfind(": ");
  return cut == std::string::npos ? error : error.substr(cut + 2);
}

}  // namespace

Result<std::string> save_artifact_file(std::string_view plan_id, std::string_view file_name,
                                       std::string_view contents) {
  auto plan = sanitize_segment(plan_id, "plan id");
  if (!plan) return fail(plan.error());
  auto data = app_data_dir();
  if (!data) return fail(data.error());
  const fs::path relative = fs::path(k_artifacts_folder) / *plan;
  const fs::path folder = *data / relative;
  auto name = sanitize_segment(file_name, "file name");
  if (!name) return fail(name.error());
  // Every folder on the way is opened without following a link, so a planted one cannot lead the
  // write out of the data folder; what is missing is made 0700.
  if (auto created = private_folder_below(*data, relative); !created)
    return fail(fmt::format("create {}: {}", path_text(folder), reason_of(created.error())));
  const fs::path file = folder / *name;
  if (auto written = write_file_atomically(file, contents, 0600); !written)
    return fail(fmt::format("write {}: {}", path_text(file), written.error()));
  return path_text(file);
}

}  // namespace halyx
