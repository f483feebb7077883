#include "missions/artifact_file.h"

#include <fmt/format.h>

#include <filesystem>

#include "common/app_paths.h"
#include "common/folder_writer.h"
#include "common/no_follow_folders.h"
#include "common/sanitize_segment.h"
#include "common/utf8_text.h"

namespace halyx {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_artifacts_folder = "artifacts";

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
  // write out of the data folder; what is missing is made 0700. The message names the plan folder.
  auto writer = FolderWriter::reach(*data, relative, FolderMode::Private);
  if (!writer) return fail(fmt::format("create {}: {}", path_text(folder), folder_failure_reason(writer.error())));
  const fs::path file = folder / *name;
  if (auto written = writer->write(*name, contents); !written)
    return fail(fmt::format("write {}: {}", path_text(file), written.error()));
  return path_text(file);
}

}  // namespace halyx
