/*
 * Makes the text of bridge.json and writes it to disk. bridge_discovery_text depends only on its
 * arguments, while the two functions that touch the disk return a Result whose error begins with
 * the step that failed. bridge_folder gives the folder that write_bridge_discovery takes.
 */
#include "agent_bridge/bridge_discovery.h"

#include <fmt/format.h>

#include "common/app_paths.h"
#include "common/folder_writer.h"
#include "common/json.h"
#include "common/no_follow_folders.h"
#include "common/utf8_text.h"

namespace halyx {

std::uint64_t unix_millis_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A negative count cast to unsigned would become a huge time: -1 would turn into
  // 18446744073709551615.
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

std::string bridge_discovery_text(std::uint16_t port, std::string_view token, std::int64_t pid,
                                  std::uint64_t started_at) {
  // The version and app name are literals equal to k_bridge_api_version and k_bridge_app_name,
  // which the health answer uses, so a change to either has to be made in both places.
  const Json file = {{"apiVersion", "1.0.0"},
                     {"app", "corvanthe-halyx"},
                     {"pid", pid},
                     {"port", port},
                     {"startedAt", started_at},
                     {"token", token},
                     {"url", fmt::format("http://127.0.0.1:{}", port)}};
  return file.dump(2);
}

Result<std::filesystem::path> bridge_folder() {
  auto data = app_data_dir();
  if (!data) return fail(data.error());
  // The folder holds the token: a link planted in its place is refused and a wider mode narrowed.
  if (auto opened = private_folder_below(*data, "bridge"); !opened) return fail("create " + opened.error());
  return *data / "bridge";
}

Result<std::filesystem::path> write_bridge_discovery(const std::filesystem::path& folder, std::string_view text) {
  const auto path = folder / "bridge.json";
  // Reached again and written through its descriptor: the folder checked is the folder written.
  auto writer = FolderWriter::reach(folder.parent_path(), folder.filename(), FolderMode::Private);
  if (!writer) return fail("create " + writer.error());
  if (auto written = writer->write(path.filename().native(), text); !written)
    return fail(fmt::format("write {}: {}", path_text(path), written.error()));
  return path;
}

}  // namespace halyx
