/*
 * Does the file work behind the tailor commands, in two groups. Import functions take paths from
 * outside and use TailorRoots: picking, dropping and allowing add entries, and reading or
 * revealing is refused for paths the roots do not cover. Corpus functions take a key, turn it into
 * a file name through corpus_path, and work relative to an open folder descriptor. Counting and
 * purging instead cover the whole tailor base folder. Failures come back as results whose text
 * names the step that failed.
 */
#include "tailor/tailor_files.h"
#include "common/posix_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <system_error>

#include "common/app_paths.h"
#include "common/file_descriptor.h"
#include "common/folder_writer.h"
#include "common/no_follow_folders.h"
#include "common/nul_free_path.h"
#include "common/path_containment.h"
#include "common/utf8_text.h"
#include "tailor/tailor_paths.h"

namespace halyx {
namespace fs = std::filesystem;

namespace {

// Regular files below a folder (links not followed, unreadable folders passed over).
void count_files(const fs::path& folder, std::uint64_t& files, std::uint64_t& bytes) {
  // The owner closes the folder on every way out. The recursion below keeps one descriptor open
  // for each level of nesting.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const fs::path path = folder / name;
    struct stat info {};
    // lstat looks at a link itself, so a link is neither a folder nor a regular file here and is
    // not counted. This also keeps a link cycle from recursing forever.
    if (::lstat(path.c_str(), &info) != 0) {
      // Without its size, the entry can still count as a file if the folder listing gives its
      // type; it then adds nothing to the bytes.
      if (entry->d_type == DT_REG) ++files;
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      count_files(path, files, bytes);
    } else if (S_ISREG(info.st_mode)) {
      ++files;
      bytes += static_cast<std::uint64_t>(info.st_size);
    }
  }
}

// The corpus folder, reached from the data folder without following a link, so a link planted in
// the data folder cannot carry corpus writes or deletions elsewhere.
Result<FileDescriptor> open_corpus_folder(MissingFolders missing) {
  // With MissingFolders::Tolerate a missing folder is not a failure: callers get a descriptor that
  // is not valid and must test for that before using it.
  auto data = app_data_dir();
  if (!data) return fail(data.error());
  return open_folder_below(*data, fs::path("tailor") / "corpus", missing);
}

}  // namespace

// Returns how many of the given paths exist. One refused path fails the whole call before this
// function adds a root, blank entries are skipped, and a path listed twice is counted twice.
Result<std::uint64_t> allow_import_paths(const std::vector<std::string>& paths, TailorRoots& roots) {
  // Every path is checked before any is counted; whether a path exists tells nothing about a refused one.
  std::vector<std::string> trimmed;
  for (const auto& raw : paths) {
    const std::string path(trim_ascii(raw));
    if (path.empty()) continue;
    if (auto allowed = check_import_path(path, roots); !allowed) return fail(allowed.error());
    trimmed.push_back(path);
  }
  std::uint64_t existing = 0;
  for (const auto& path : trimmed) {
    struct stat info {};
    // stat follows links, so a link whose target is gone counts as missing and is not added.
    if (::stat(path.c_str(), &info) != 0) continue;
    roots.add(path);
    ++existing;
  }
  return existing;
}

// Skips an unusable path and goes on with the rest, where allow_import_paths would fail as a
// whole. The paths are used exactly as given, without trimming.
void grant_dropped_paths(const std::vector<std::string>& paths, TailorRoots& roots) {
  for (const auto& path : paths) {
    struct stat info {};
    // The NUL check has to come before stat, which would see only the part of the path before the
    // NUL.
    if (path.empty() || !refuse_nul_in_path(path) || ::stat(path.c_str(), &info) != 0) continue;
    roots.grant(path);
  }
}

// Checks the path first, then the file, and then what was really opened, since the file can change
// between these steps. Messages show the path as the caller gave it, trimmed, not its canonical
// form.
Result<std::vector<std::uint8_t>> read_import_bytes(std::string_view raw_path, std::optional<std::uint64_t> max_bytes,
                                                    const TailorRoots& roots) {
  if (auto clean = refuse_nul_in_path(raw_path); !clean) return fail(clean.error());
  const std::string path(trim_ascii(raw_path));
  // The path checked is the path opened: the canonical form has no link left to swap.
  const fs::path checked = canonicalize_or_keep(path);
  if (!is_path_allowed(checked, roots))
    return fail(fmt::format("refusing to read a path outside the imported roots: {}", path));
  struct stat info {};
  if (::stat(checked.c_str(), &info) != 0) return fail(fmt::format("stat {}: {}", path, errno_text(errno)));
  if (!S_ISREG(info.st_mode)) return fail(fmt::format("not a file: {}", path));
  // The caller can lower the limit but not raise it: a larger request, or none, gives
  // k_tailor_read_cap.
  const std::uint64_t cap = std::min(max_bytes.value_or(k_tailor_read_cap), k_tailor_read_cap);
  const auto too_large = [&] { return fail(fmt::format("file exceeds the {} MB read cap", cap / k_mebibyte)); };
  // An early way out for files that already report too much, before anything is opened or read.
  // The check after the read is the one that decides.
  if (static_cast<std::uint64_t>(info.st_size) > cap) return too_large();
  // O_NOFOLLOW refuses a link put at the final name since the check. O_NONBLOCK keeps the open
  // from hanging if a pipe has taken the file's place.
  FileDescriptor file(::open(checked.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) return fail(fmt::format("read {}: {}", path, errno_text(errno)));
  // Asks the open descriptor rather than the path again, so the type check applies to the very
  // object that is read below.
  if (::fstat(file.get(), &info) != 0) return fail(fmt::format("read {}: {}", path, errno_text(errno)));
  if (!S_ISREG(info.st_mode)) return fail(fmt::format("not a file: {}", path));
  // Read to the end, never more than the cap plus one byte: the size the file reports may be short
  // (files under /proc report 0) or grow while it is read.
  auto data = read_capped(file.get(), static_cast<std::size_t>(cap) + 1);
  if (!data) return fail(fmt::format("read {}: {}", path, data.error()));
  // The extra byte makes the limit exact: cap bytes pass, while cap + 1 bytes prove that the file
  // goes on beyond it.
  if (data->size() > cap) return too_large();
  return std::vector<std::uint8_t>(data->begin(), data->end());
}

// Creates missing folders on the way. Only the last part of the corpus path is used for the write;
// the full path serves the error text.
Result<void> corpus_write(std::string_view key, std::string_view contents) {
  auto file = corpus_path(key);
  if (!file) return fail(file.error());
  auto folder = open_corpus_folder(MissingFolders::Create);
  if (!folder) return fail("create " + folder.error());
  // Written inside the folder just reached, never by path again: a link swapped in on the way
  // after the walk changes nothing; a link at the file's own name is refused.
  const FolderWriter writer(std::move(*folder));
  if (auto written = writer.write(file->filename().native(), contents, {.link_at_name = LinkAtName::Refuse}); !written)
    return fail(fmt::format("write {}: {}", path_text(*file), written.error()));
  return {};
}

// An empty optional means that nothing is stored, either because the folder is missing or because
// the file is. Other problems, such as a link at the file's name, are failures.
Result<std::optional<std::string>> corpus_read(std::string_view key) {
  auto file = corpus_path(key);
  if (!file) return fail(file.error());
  auto folder = open_corpus_folder(MissingFolders::Tolerate);
  if (!folder) return fail("read " + folder.error());
  if (!folder->valid()) return std::optional<std::string>{};
  FileDescriptor in(::openat(folder->get(), file->filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!in.valid()) {
    // errno must be looked at before another call can overwrite it.
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(fmt::format("read {}: {}", path_text(*file), no_follow_error_text(errno)));
  }
  struct stat info {};
  // A folder or pipe can be opened with these flags too, so the type is checked on the descriptor
  // before reading.
  if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return fail(fmt::format("read {}: not a file", path_text(*file)));
  auto data = read_capped(in.get(), std::numeric_limits<std::uint64_t>::max());
  if (!data) return fail(fmt::format("read {}: {}", path_text(*file), data.error()));
  return std::optional<std::string>(lossy_utf8(*data));
}

// Returns the number of files removed. With a key that is 1, or 0 if there was nothing to delete;
// without one, the whole base folder goes, not just the corpus below it.
Result<std::uint64_t> corpus_delete(std::optional<std::string> key) {
  auto base = tailor_base_dir();
  if (!base) return fail(base.error());
  if (key) {
    auto file = corpus_path(*key);
    if (!file) return fail(file.error());
    auto folder = open_corpus_folder(MissingFolders::Tolerate);
    if (!folder) return fail("delete " + folder.error());
    if (!folder->valid()) return std::uint64_t{0};
    // Removes the name inside the folder that was opened. A link at that name is itself removed,
    // and its target stays.
    if (::unlinkat(folder->get(), file->filename().c_str(), 0) == 0) return std::uint64_t{1};
    if (errno == ENOENT) return std::uint64_t{0};
    return fail(fmt::format("delete {}: {}", path_text(*file), errno_text(errno)));
  }
  struct stat info {};
  if (::lstat(base->c_str(), &info) != 0) return std::uint64_t{0};
  std::uint64_t files = 0, bytes = 0;
  // Counted before the removal, as nothing is left to count afterwards; the number from remove_all
  // would include folders as well.
  count_files(*base, files, bytes);
  std::error_code ec;
  fs::remove_all(*base, ec);
  // Some files may already be gone when this fails, and the count is then not reported.
  if (ec) return fail(fmt::format("purge {}: {}", path_text(*base), ec.message()));
  return files;
}

Json CorpusStats::to_json() const {
  return Json{{"files", files}, {"bytes", bytes}, {"basePath", base_path}};
}

Result<CorpusStats> corpus_stats() {
  auto base = tailor_base_dir();
  if (!base) return fail(base.error());
  CorpusStats stats{0, 0, path_text(*base)};
  struct stat info {};
  // A base folder that does not exist yet is no error: the counts stay zero and the path is still
  // reported.
  if (::lstat(base->c_str(), &info) != 0) return stats;
  count_files(*base, stats.files, stats.bytes);
  return stats;
}

Result<void> reveal_import_path(std::string_view raw_path, const TailorRoots& roots, platform::ShellDialogs& dialogs) {
  if (auto clean = refuse_nul_in_path(raw_path); !clean) return fail(clean.error());
  const std::string path(trim_ascii(raw_path));
  if (!is_path_allowed(path, roots)) return fail("refusing to reveal a path outside the imported roots");
  if (auto shown = dialogs.reveal_file(path); !shown) return fail("explorer: " + shown.error());
  return {};
}

// Everything picked is granted to the roots before it is returned, so the paths are registered by
// the time the caller can use them in a further command.
Result<std::vector<std::string>> pick_import_paths(std::string_view mode, TailorRoots& roots,
                                                   platform::ShellDialogs& dialogs) {
  platform::PickRequest request;
  request.title = k_picker_title;
  // Any mode other than "folder" opens the file picker, so an unknown word is not an error.
  if (mode == "folder") {
    request.kind = platform::PickRequest::Kind::Folder;
  } else {
    request.kind = platform::PickRequest::Kind::Files;
    request.multiple = true;
    request.filters = {{"All Files", "*.*"}};
  }
  auto picked = dialogs.pick_paths(request);
  if (!picked) return fail("picker: " + picked.error());
  for (const auto& path : *picked) roots.grant(path);
  return picked;
}

}  // namespace halyx
