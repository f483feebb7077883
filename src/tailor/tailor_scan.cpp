/*
 * Turns the paths of one import into a list of files, folders and skipped entries. Each input is
 * trimmed, checked against the allowed roots, looked up and added as a root, then either walked as
 * a folder or judged as a single file. One Scanner serves all inputs of a call, so the file cap,
 * the skipped list and the stop flag run on from one input to the next. It writes into a
 * ScanResult it holds by reference, which must outlive it. A refused or missing input becomes a
 * skipped entry and the others still run.
 */
#include "tailor/tailor_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "common/nul_free_path.h"
#include "common/utf8_text.h"

namespace halyx {
namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

class Scanner {
 public:
  // A request can lower a limit but not raise it: max_files of 5000 still gives 2000, and an unset
  // one gives the built-in value.
  Scanner(const ScanOptions& options, ScanResult& result)
      : m_depth(std::min(options.max_depth.value_or(k_scan_max_depth), k_scan_max_depth)),
        m_file_cap(std::min(options.max_files.value_or(k_scan_max_files), k_scan_max_files)),
        m_size_cap(std::min(options.max_file_bytes.value_or(k_scan_max_file_bytes), k_scan_max_file_bytes)),
        m_ignore(options.ignore),
        m_result(result) {}

  bool stopped() const { return m_stopped; }
  const std::vector<std::string>& ignore() const { return m_ignore; }

  // The tests an input file and a walked file share.
  // A walked file over the file cap may end the whole scan.
  void consider_file(const fs::path& path, const struct stat& info, bool walking) {
    // Size is tested before the count, so an oversized file takes no slot and does not mark the
    // result truncated.
    if (static_cast<std::uint64_t>(info.st_size) > m_size_cap) {
      skip(path_text(path), fmt::format("file exceeds {} MB cap", m_size_cap / k_mebibyte));
    } else if (m_result.files.size() < m_file_cap) {
      m_result.files.push_back(scanned_file(path, info));
    } else {
      skip(path_text(path), fmt::format("over the {}-file cap", m_file_cap));
      m_result.truncated = true;
      // Skips of every kind and from earlier inputs count here. With the cap at 2000 the walk ends
      // on skipped entry 2051, which bounds the list for a huge tree.
      if (walking && m_result.skipped.size() > m_file_cap + 50) m_stopped = true;
    }
  }

  void skip(std::string path, std::string reason) { m_result.skipped.push_back({std::move(path), std::move(reason)}); }

  // Depth first, in the order the file system lists entries, never through a link. An unreadable
  // folder is reported and the walk goes on with its siblings. The folder's entries lie one level
  // below it, so a folder at the limit is not read at all (at limit 0 not even the walked one).
  void walk(const fs::path& folder, std::uint64_t depth) {
    // With limit 8, a folder at depth 7 is read and one at depth 8 is not; nothing is reported for
    // it.
    if (depth + 1 > m_depth) return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
      skip(path_text(folder), fmt::format("unreadable: {}", std::error_code(errno, std::generic_category()).message()));
      return;
    }
    for (;;) {
      // A null from readdir means either the end or an error, and only errno tells them apart. It
      // is cleared each round because the calls below may leave it set.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (!entry) {
        if (errno != 0)
          skip(path_text(folder),
               fmt::format("unreadable: {}", std::error_code(errno, std::generic_category()).message()));
        return;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const fs::path path = folder / name;
      // An ignored folder is dropped with all it holds and, unlike an ignored input file, leaves
      // no skipped entry.
      if (matches_ignore_pattern(name, m_ignore)) continue;
      struct stat info {};
      // An entry that vanished since it was listed is passed over. Since lstat describes the link
      // itself, links fail both type tests below.
      if (::lstat(path.c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        walk(path, depth + 1);
      } else if (S_ISREG(info.st_mode)) {
        consider_file(path, info, true);
      }
      // Passes a stop set deeper down up through each level of the recursion.
      if (m_stopped) return;
    }
  }

 private:
  std::uint64_t m_depth, m_file_cap, m_size_cap;
  std::vector<std::string> m_ignore;
  ScanResult& m_result;
  bool m_stopped = false;
};

}  // namespace

Json ScanResult::to_json() const {
  Json out{
      {"files", Json::array()}, {"skipped", Json::array()}, {"directories", directories}, {"truncated", truncated}};
  for (const auto& file : files) out["files"].push_back(file.to_json());
  for (const auto& entry : skipped) out["skipped"].push_back(entry.to_json());
  return out;
}

bool matches_ignore_pattern(std::string_view name, const std::vector<std::string>& patterns) {
  const std::string lowered = ascii_lower(name);
  for (const auto& raw : patterns) {
    const std::string pattern = ascii_lower(trim_ascii(raw));
    // A blank pattern matches nothing, and front() and back() below need at least one character.
    if (pattern.empty()) continue;
    // "*.EXE" becomes the ending ".exe"; a lone "*" leaves an empty ending, which every name has.
    if (pattern.front() == '*') {
      if (lowered.ends_with(std::string_view(pattern).substr(1))) return true;
    } else if (pattern.back() == '*') {
      if (lowered.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1))) return true;
    } else if (lowered == pattern) {
      return true;
    }
  }
  return false;
}

Result<ScanResult> scan_import_paths(const std::vector<std::string>& paths, const ScanOptions& options,
                                     TailorRoots& roots) {
  // All inputs are checked before any is scanned, so a failed call has added no roots.
  for (const auto& raw : paths)
    if (auto clean = refuse_nul_in_path(raw); !clean) return fail(clean.error());
  ScanResult result;
  Scanner scanner(options, result);
  for (const auto& raw : paths) {
    const std::string input(trim_ascii(raw));
    if (input.empty()) continue;
    // Checked before the path is looked at, so a refusal tells nothing of what lies there.
    if (!is_path_allowed(input, roots)) {
      scanner.skip(input, k_outside_roots_reason);
      continue;
    }
    struct stat info {};
    // Unlike the walk, this follows links, so an input that links to a folder is walked.
    if (::stat(input.c_str(), &info) != 0) {
      scanner.skip(input, "not found");
      continue;
    }
    // Comes after the lookup, so a missing path never becomes a root.
    roots.add(input);
    if (S_ISDIR(info.st_mode)) {
      result.directories.push_back(input);
      scanner.walk(input, 0);
      if (scanner.stopped()) break;
    } else if (S_ISREG(info.st_mode)) {
      if (matches_ignore_pattern(path_text(fs::path(input).filename()), scanner.ignore())) {
        scanner.skip(input, "ignored by pattern");
      } else {
        scanner.consider_file(input, info, false);
      }
    } else {
      scanner.skip(input, "not a file or folder");
    }
  }
  return result;
}

}  // namespace halyx
