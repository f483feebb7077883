#include "macro/macro_media.h"

#include <fcntl.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "common/app_paths.h"
#include "common/folder_writer.h"
#include "common/no_follow_folders.h"
#include "common/posix_io.h"
#include "common/utf8_text.h"

namespace halyx {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_media_folder = "macro-media";
// Far above any thumbnail; a planted huge file is refused instead of filling memory.
constexpr std::uint64_t k_max_media_bytes = 64u << 20;

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool is_valid_recording_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<fs::path> macro_media_dir(std::string_view recording_id) {
  if (!is_valid_recording_id(recording_id)) return fail(fmt::format("invalid recording id: {}", recording_id));
  auto data = app_data_dir();
  if (!data) return fail(data.error());
  return *data / k_media_folder / recording_id;
}

Result<std::string> save_macro_media(std::string_view recording_id, std::uint32_t seq, const Bytes& bytes) {
  auto folder = macro_media_dir(recording_id);
  if (!folder) return fail(folder.error());
  const fs::path data = folder->parent_path().parent_path();
  auto writer = FolderWriter::reach(data, fs::path(k_media_folder) / recording_id, FolderMode::Private);
  if (!writer) return fail("create " + writer.error());
  const std::string name = fmt::format("{}.jpg", seq);
  const fs::path file = *folder / name;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = writer->write(name, text); !written)
    return fail(fmt::format("write {}: {}", path_text(file), written.error()));
  return fmt::format("{}/{}/{}.jpg", k_media_folder, recording_id, seq);
}

Result<Bytes> load_macro_media(std::string_view media_ref) {
  const auto invalid = [&] { return fail(fmt::format("invalid media ref: {}", media_ref)); };
  const std::size_t first = media_ref.find('/');
  const std::size_t second = first == std::string_view::npos ? first : media_ref.find('/', first + 1);
  if (second == std::string_view::npos || media_ref.find('/', second + 1) != std::string_view::npos) return invalid();
  const std::string_view head = media_ref.substr(0, first);
  const std::string_view id = media_ref.substr(first + 1, second - first - 1);
  const std::string_view name = media_ref.substr(second + 1);
  if (head != k_media_folder || !is_valid_recording_id(id) || !name.ends_with(".jpg") ||
      !all_digits(name.substr(0, name.size() - 4)))
    return invalid();

  auto folder = macro_media_dir(id);
  if (!folder) return fail(folder.error());
  const fs::path file = *folder / name;
  const auto read_failed = [&](const std::string& reason) {
    return fail(fmt::format("read {}: {}", path_text(file), reason));
  };
  // Reached without following a link anywhere below the data folder.
  auto opened =
      open_folder_below(folder->parent_path().parent_path(), fs::path(k_media_folder) / id, MissingFolders::Refuse);
  if (!opened) return read_failed(folder_failure_reason(opened.error()));
  FileDescriptor fd(::openat(opened->get(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return read_failed(no_follow_error_text(errno));
  auto contents = read_capped(fd.get(), k_max_media_bytes + 1);
  if (!contents) return read_failed(contents.error());
  if (contents->size() > k_max_media_bytes) return read_failed(errno_text(EFBIG));
  return Bytes(contents->begin(), contents->end());
}

Result<void> delete_macro_media(std::string_view recording_id) {
  auto folder = macro_media_dir(recording_id);
  if (!folder) return fail(folder.error());
  const auto failed = [&](const std::string& reason) {
    return fail(fmt::format("delete {}: {}", path_text(*folder), reason));
  };
  // The media folder itself must not be a link, or the removal would reach beyond the data folder.
  auto media = open_folder_below(folder->parent_path().parent_path(), k_media_folder, MissingFolders::Tolerate);
  if (!media) return failed(folder_failure_reason(media.error()));
  if (!media->valid()) return {};
  std::error_code error;
  fs::remove_all(*folder, error);
  if (error && error != std::errc::no_such_file_or_directory) return failed(error.message());
  return {};
}

}  // namespace halyx
