#include "agent_bridge/bridge_discovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/app_paths.h"
#include "common/file_descriptor.h"
#include "common/folder_writer.h"
#include "common/json.h"
#include "common/json_parse.h"
#include "common/no_follow_folders.h"
#include "common/posix_io.h"
#include "common/utf8_text.h"

namespace halyx {
namespace {

// Far above any file a start writes; a larger one is not ours.
constexpr std::uint64_t k_discovery_read_cap = 64 * 1024;

}  // namespace

std::uint64_t unix_millis_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

std::string bridge_discovery_text(std::uint16_t port, std::string_view token, std::int64_t pid,
                                  std::uint64_t started_at) {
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

void remove_bridge_discovery_of(const std::filesystem::path& path, std::uint16_t port, std::string_view token) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return;
  auto text = read_capped(file.get(), k_discovery_read_cap);
  if (!text) return;
  auto parsed = parse_outside_json(*text);
  if (!parsed || !parsed->is_object()) return;
  const Json named_port = parsed->value("port", Json());
  const Json named_token = parsed->value("token", Json());
  const bool ours = named_port.is_number_unsigned() && named_port.get<std::uint64_t>() == port &&
                    named_token.is_string() && named_token.get<std::string>() == token;
  if (ours) ::unlink(path.c_str());
}

}  // namespace halyx
