#include "tailor/tailor_unzip.h"
#include "common/posix_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "common/app_paths.h"
#include "common/file_descriptor.h"
#include "common/folder_writer.h"
#include "common/no_follow_folders.h"
#include "common/nul_free_path.h"
#include "common/path_containment.h"
#include "common/sanitize_segment.h"
#include "common/utf8_text.h"
#include "tailor/zip_layout.h"

namespace halyx {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t k_copy_buffer = 8192;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, with any extension.
bool is_windows_device_name(std::string_view component) {
  const std::string stem = ascii_upper(component.substr(0, component.find('.')));
  std::string_view trimmed = stem;
  while (!trimmed.empty() && (trimmed.back() == ' ')) trimmed.remove_suffix(1);
  if (trimmed == "CON" || trimmed == "PRN" || trimmed == "AUX" || trimmed == "NUL" || trimmed == "CONIN$" ||
      trimmed == "CONOUT$")
    return true;
  return trimmed.size() == 4 && (trimmed.starts_with("COM") || trimmed.starts_with("LPT")) && trimmed[3] >= '0' &&
         trimmed[3] <= '9';
}

enum class CopyEnd { Done, ReadFailed, WriteFailed, OverLimit };

struct CopyOutcome {
  CopyEnd end = CopyEnd::Done;
  std::uint64_t bytes = 0;
  std::string error;
};

// Copies at most `limit` bytes; reading one more than the limit allows stops the copy.
CopyOutcome copy_entry(zip_file_t* entry, int out, std::uint64_t limit) {
  std::array<char, k_copy_buffer> buffer;
  CopyOutcome outcome;
  for (;;) {
    const std::uint64_t room = limit + 1 - outcome.bytes;
    const zip_int64_t got = zip_fread(entry, buffer.data(), std::min<std::uint64_t>(buffer.size(), room));
    if (got < 0) {
      outcome.end = CopyEnd::ReadFailed;
      outcome.error = zip_file_strerror(entry);
      return outcome;
    }
    if (got == 0) return outcome;
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(got)) {
      const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(got) - written);
      if (put < 0) {
        if (errno == EINTR) continue;
        outcome.end = CopyEnd::WriteFailed;
        outcome.error = errno_text(errno);
        return outcome;
      }
      written += static_cast<std::size_t>(put);
    }
    outcome.bytes += static_cast<std::uint64_t>(got);
    if (outcome.bytes > limit) {
      outcome.end = CopyEnd::OverLimit;
      return outcome;
    }
  }
}

// The folder of the entries last written, held open so that entries side by side share one walk.
class EntryFolders {
 public:
  EntryFolders(fs::path data, fs::path destination) : m_data(std::move(data)), m_destination(std::move(destination)) {}

  // `parent` below the destination, made and reached from the data folder without following a link.
  Result<const FolderWriter*> reach(const fs::path& parent) {
    if (!m_writer || m_parent != parent) {
      m_writer.reset();
      auto writer = FolderWriter::reach(m_data, m_destination / parent);
      if (!writer) return fail(writer.error());
      m_writer.emplace(std::move(*writer));
      m_parent = parent;
    }
    return &*m_writer;
  }

 private:
  fs::path m_data;
  fs::path m_destination;  // relative to the data folder
  fs::path m_parent;
  std::optional<FolderWriter> m_writer;
};

}  // namespace

Json UnzipResult::to_json() const {
  Json out{{"destPath", dest_path},
           {"files", Json::array()},
           {"skipped", Json::array()},
           {"totalBytes", total_bytes},
           {"truncated", truncated}};
  for (const auto& file : files) out["files"].push_back(file.to_json());
  for (const auto& entry : skipped) out["skipped"].push_back(entry.to_json());
  return out;
}

std::optional<fs::path> safe_entry_path(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // A root or a share ("/x", "\x", "\\server\share") and a drive ("C:\x", "C:x").
  if (name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return std::nullopt;
  fs::path relative;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == name.npos) end = name.size();
    const std::string_view component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == ".." || is_windows_device_name(component)) return std::nullopt;
    auto segment = sanitize_segment(component, "zip entry");
    if (!segment) return std::nullopt;
    relative /= *segment;
  }
  if (relative.empty()) return std::nullopt;
  return relative;
}

Result<UnzipResult> expand_archive(const UnzipRequest& request, TailorRoots& roots) {
  if (auto clean = refuse_nul_in_path(request.path); !clean) return fail(clean.error());
  const std::string path(trim_ascii(request.path));
  const fs::path archive_path = canonicalize_or_keep(path);
  if (!is_path_allowed(archive_path, roots))
    return fail(fmt::format("refusing to read a path outside the imported roots: {}", path));
  auto archive_id = sanitize_segment(request.dest_id, "archive id");
  if (!archive_id) return fail(archive_id.error());
  auto base = tailor_base_dir();
  if (!base) return fail(base.error());
  const fs::path destination = *base / "expanded" / *archive_id;
  // Made and opened from the application data folder without following a link, so only the real
  // folder becomes a root; a link planted at the destination is refused.
  if (auto created =
          open_folder_below(base->parent_path(), fs::path("tailor") / "expanded" / *archive_id, MissingFolders::Create);
      !created)
    return fail("create " + created.error());
  roots.add(destination);
  EntryFolders folders(base->parent_path(), fs::path("tailor") / "expanded" / *archive_id);

  const std::uint64_t total_cap = std::min(request.max_total_bytes.value_or(k_unzip_total_cap), k_unzip_total_cap);
  const std::uint64_t entry_cap = std::min(request.max_entry_bytes.value_or(k_unzip_entry_cap), k_unzip_entry_cap);

  FileDescriptor archive_file(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!archive_file.valid()) return fail(fmt::format("open {}: {}", path, errno_text(errno)));
  struct stat archive_info {};
  if (::fstat(archive_file.get(), &archive_info) != 0) return fail(fmt::format("open {}: {}", path, errno_text(errno)));
  if (!S_ISREG(archive_info.st_mode)) return fail(fmt::format("open {}: {}", path, errno_text(EISDIR)));
  // libzip reads a zero-byte file as an empty archive; an import of one is a mistake, not a ZIP.
  if (archive_info.st_size == 0) return fail("not a readable zip: the file is empty");
  auto layout = check_zip_layout(archive_path);
  if (!layout) return fail(fmt::format("not a readable zip: {}", layout.error()));
  // libzip refuses the whole archive for one name flagged as UTF-8 that holds control characters;
  // it opens a copy in which those names are unflagged, and they are read raw below.
  std::vector<bool> raw_named;
  if (!layout->control_named.empty()) {
    auto copy = copy_without_utf8_flags(archive_file.get(), static_cast<std::uint64_t>(archive_info.st_size), *layout);
    if (!copy)
      return fail(fmt::format("not a readable zip: an entry name flagged as UTF-8 holds control characters ({})",
                              copy.error()));
    archive_file = std::move(*copy);
    for (const auto& entry : layout->control_named) {
      if (entry.index >= raw_named.size()) raw_named.resize(entry.index + 1);
      raw_named[entry.index] = true;
    }
  }
  int open_error = 0;
  zip_t* raw = zip_fdopen(archive_file.get(), ZIP_RDONLY | ZIP_CHECKCONS, &open_error);
  if (!raw) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(fmt::format("not a readable zip: {}", text));
  }
  // On success libzip owns the descriptor and closes it with the archive.
  archive_file.release();
  std::unique_ptr<zip_t, ArchiveCloser> archive(raw);

  UnzipResult result;
  result.dest_path = path_text(destination);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    const auto i = static_cast<zip_uint64_t>(index);
    if (result.files.size() >= k_unzip_file_cap) {
      result.skipped.push_back({fmt::format("entry #{}", i), fmt::format("over the {}-entry cap", k_unzip_file_cap)});
      result.truncated = true;
      break;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Names as the format defines them: UTF-8 when flagged, otherwise code page 437. A name whose
    // flag was cleared to open the archive is its UTF-8 bytes as stored.
    const bool read_raw = i < raw_named.size() && raw_named[i];
    const char* raw_name = zip_get_name(archive.get(), i, read_raw ? ZIP_FL_ENC_RAW : ZIP_FL_ENC_STRICT);
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), i, 0));
    if (!raw_name || !entry || zip_stat_index(archive.get(), i, ZIP_FL_ENC_STRICT, &stat) != 0) {
      result.skipped.push_back(
          {fmt::format("entry #{}", i), fmt::format("unreadable: {}", zip_strerror(archive.get()))});
      continue;
    }
    const std::string name = read_raw ? lossy_utf8(raw_name) : std::string(raw_name);
    if (name.ends_with('/') || name.ends_with('\\')) continue;
    const auto relative = safe_entry_path(name);
    const fs::path target = relative ? destination / *relative : fs::path();
    if (!relative || !is_within(target, destination) || target == destination) {
      result.skipped.push_back({name, "unsafe entry path"});
      continue;
    }
    const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    if (declared > entry_cap) {
      result.skipped.push_back({name, fmt::format("entry exceeds {} MB cap", entry_cap / k_mebibyte)});
      continue;
    }
    const auto total_refusal = [&] {
      return fmt::format("total expansion would exceed {} MB", total_cap / k_mebibyte);
    };
    if (result.total_bytes + declared > total_cap) {
      result.skipped.push_back({name, total_refusal()});
      result.truncated = true;
      continue;
    }
    const bool nested = lowercase_extension(target) == "zip";
    auto folder = folders.reach(relative->parent_path());
    if (!folder) {
      result.skipped.push_back({name, nested ? fmt::format("write failed: {}", folder_failure_reason(folder.error()))
                                             : fmt::format("create dir failed: {}", folder.error())});
      continue;
    }
    const std::string file_name = relative->filename().native();
    // The declared size may lie: every copy, a nested archive's too, stops one byte past what the
    // entry cap and the room left in the total cap allow. Whatever stands at the target is
    // replaced, never written through. Expanded files can be expanded again, so they are not
    // flushed to disk one by one.
    const std::uint64_t limit = std::min(entry_cap, total_cap - result.total_bytes);
    CopyOutcome copied;
    const auto fill = [&](int out) -> Result<void> {
      copied = copy_entry(entry.get(), out, limit);
      if (copied.end != CopyEnd::Done) return fail(copied.error);
      return {};
    };
    if (auto written = (*folder)->write_from(file_name, fill, {.durability = Durability::Unflushed});
        !written && copied.end == CopyEnd::Done) {
      copied.end = CopyEnd::WriteFailed;
      copied.error = written.error();
    }
    if (copied.end != CopyEnd::Done) {
      // Nothing partial stays behind, nor an earlier expansion's file of that name.
      ::unlinkat((*folder)->descriptor(), file_name.c_str(), 0);
      if (copied.end == CopyEnd::OverLimit && copied.bytes > entry_cap) {
        result.skipped.push_back({name, "entry larger than declared (zip bomb guard)"});
      } else if (copied.end == CopyEnd::OverLimit) {
        result.skipped.push_back({name, total_refusal()});
        result.truncated = true;
      } else {
        result.skipped.push_back({name, fmt::format("write failed: {}", copied.error)});
      }
      continue;
    }
    result.total_bytes += copied.bytes;
    if (nested) {
      result.skipped.push_back({path_text(target), "nested archive"});
      continue;
    }
    struct stat written {};
    if (::fstatat((*folder)->descriptor(), file_name.c_str(), &written, AT_SYMLINK_NOFOLLOW) != 0) {
      written = {};
      written.st_size = static_cast<off_t>(copied.bytes);
    }
    ScannedFile file = scanned_file(target, written);
    file.size_bytes = copied.bytes;
    result.files.push_back(std::move(file));
  }
  return result;
}

}  // namespace halyx
