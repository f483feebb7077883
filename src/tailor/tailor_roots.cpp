/*
 * Holds the set of folders and files Tailor may read, and saves the part the user granted. Two
 * sets share one mutex: all roots in force, and the kept subset that goes to disk. `keep_in`
 * restores the list and names its file; grants made before that are not written. `grant` updates
 * both sets and saves, while `add` lasts for the run only.
 */
#include "tailor/tailor_roots.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "common/file_descriptor.h"
#include "common/folder_writer.h"
#include "common/json.h"
#include "common/no_follow_folders.h"
#include "common/path_containment.h"
#include "common/posix_io.h"
#include "common/result.h"

namespace halyx {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t k_kept_path_cap = 4096;

// The list file's entries, or the reason it cannot be used. Only a regular file (never a link)
// within the size cap, holding {"roots": [absolute paths]}, is read; nesting below the list is
// dropped while parsing, so no depth of input reaches a recursive copy.
Result<std::vector<std::string>> read_kept_roots(const fs::path& file) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from hanging on a pipe
  // without a writer. The type is then checked on the open descriptor, so it describes the very
  // file being read.
  FileDescriptor in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) {
    if (errno == ENOENT) return std::vector<std::string>{};
    return fail(no_follow_error_text(errno));
  }
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return fail(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  // One byte beyond the cap is requested so that a file of exactly the cap can be told from a
  // longer one.
  auto text = read_capped(in.get(), k_kept_roots_file_cap + 1);
  if (!text) return fail(text.error());
  if (text->size() > k_kept_roots_file_cap) return fail("larger than the list cap");
  // Depth 0 is the outer object, 1 the list and 2 its entries; anything deeper is discarded.
  const Json parsed = Json::parse(
      *text, [](int depth, nlohmann::json::parse_event_t, Json&) { return depth <= 2; }, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("roots") || !parsed["roots"].is_array())
    return fail("not a list of roots");
  std::vector<std::string> roots;
  for (const auto& entry : parsed["roots"]) {
    if (!entry.is_string()) continue;
    const auto& path = entry.get_ref<const std::string&>();
    if (path.empty() || path.size() > k_kept_path_cap || path.find('\0') != std::string::npos ||
        !fs::path(path).is_absolute())
      continue;
    roots.push_back(path);
  }
  return roots;
}

}  // namespace

void TailorRoots::keep_in(fs::path file) {
  auto restored = read_kept_roots(file);
  if (!restored) {
    std::fprintf(stderr, "warning: the Tailor roots list %s is unusable (%s); set aside as %s.bad\n", file.c_str(),
                 restored.error().c_str(), file.filename().c_str());
    std::error_code ec;
    // Renaming moves a link itself, not its target. A failed rename is ignored.
    fs::rename(file, fs::path(file.native() + ".bad"), ec);
  }
  std::lock_guard save_lock(m_save_mutex);
  std::lock_guard lock(m_mutex);
  m_file = std::move(file);
  // The file name is already set here, so later grants are saved even when the old list was
  // unusable.
  if (!restored) return;
  for (auto& root : *restored) {
    m_roots.insert(root);
    m_kept.insert(std::move(root));
  }
}

void TailorRoots::grant(const fs::path& root) {
  std::string entry = canonicalize_or_keep(root).native();
  // Held from the insertion through the write, so an older list cannot overwrite a newer one. It
  // is taken before `m_mutex`, as in `keep_in`; the reverse order could deadlock.
  std::lock_guard save_lock(m_save_mutex);
  {
    std::lock_guard lock(m_mutex);
    m_roots.insert(entry);
    // A root that is already kept needs no write.
    if (!m_kept.insert(std::move(entry)).second) return;
  }
  save();
}

void TailorRoots::save() {
  fs::path file;
  Json list = Json::array();
  {
    // Only the copying is done under this lock, so path checks do not wait for the disk.
    std::lock_guard lock(m_mutex);
    if (m_file.empty()) return;
    file = m_file;
    for (const auto& root : m_kept) list.push_back(root);
  }
  // The folder holding the list is the native side's own: made, and opened, without following a link.
  const auto folder = FolderWriter::reach(file.parent_path().parent_path(), file.parent_path().filename());
  auto written = folder ? folder->write(file.filename().native(), Json{{"roots", list}}.dump() + "\n")
                        : Result<void>(fail(folder.error()));
  if (!written) std::fprintf(stderr, "warning: the Tailor roots could not be kept: %s\n", written.error().c_str());
}

void TailorRoots::add(const fs::path& root) {
  std::string entry = canonicalize_or_keep(root).native();
  std::lock_guard lock(m_mutex);
  m_roots.insert(std::move(entry));
}

// Expects an already resolved path and does not resolve it itself.
bool TailorRoots::covers(const fs::path& canonical_path) const {
  std::lock_guard lock(m_mutex);
  for (const auto& root : m_roots)
    if (is_within(canonical_path, fs::path(root))) return true;
  return false;
}

std::set<std::string> TailorRoots::snapshot() const {
  std::lock_guard lock(m_mutex);
  return {m_roots.begin(), m_roots.end()};
}

std::set<std::string> TailorRoots::kept() const {
  std::lock_guard lock(m_mutex);
  return m_kept;
}

}  // namespace halyx
