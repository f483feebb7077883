/*
 * Turns a workspace id and a mission's relative path into locations below the environments folder,
 * and refuses input that does not map cleanly. The id check comes first in both
 * resolve_workspace_path and reach_workspace_folder, so neither builds on an unchecked id. The
 * former works on path text and returns a path, while the latter opens a folder and returns its
 * descriptor. ensure_under_environments_root instead asks the file system where an existing target
 * really lies.
 */
#include "environment/workspace_paths.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "common/app_paths.h"
#include "common/nul_free_path.h"
#include "common/path_containment.h"
#include "common/sanitize_segment.h"
#include "common/utf8_text.h"

namespace halyx {
namespace fs = std::filesystem;

namespace {

// Matches ".", ".." and longer runs such as "...", but not an empty piece or a name like ".git".
bool is_dots_only(std::string_view piece) {
  return !piece.empty() && piece.find_first_not_of('.') == piece.npos;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string_view> workspace_path_segments(std::string_view relative) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == relative.npos) end = relative.size();
    std::string_view piece = trim_ascii(relative.substr(start, end - start));
    if (!piece.empty()) pieces.push_back(piece);
    start = end + 1;
  }
  return pieces;
}

}  // namespace

Result<fs::path> environments_root() {
  auto data = app_data_dir();
  if (!data) return fail(data.error());
  return *data / "environments";
}

Result<fs::path> check_environment_id(std::string_view environment_id) {
  if (auto clean = refuse_nul_in_path(environment_id); !clean) return fail(clean.error());
  auto sanitized = sanitize_segment(environment_id, "environment id");
  if (!sanitized) return fail(sanitized.error());
  // Refusing a changed id, rather than using its sanitised form, keeps two different ids from
  // landing in one folder.
  if (*sanitized != environment_id) return fail(fmt::format("invalid environment id: {}", environment_id));
  auto root = environments_root();
  if (!root) return fail(root.error());
  return *root / *sanitized;
}

Result<WorkspacePath> resolve_workspace_path(std::string_view environment_id, std::string_view relative_path,
                                             WorkspacePathMode mode) {
  auto root = check_environment_id(environment_id);
  if (!root) return fail(root.error());
  if (auto clean = refuse_nul_in_path(relative_path); !clean) return fail(clean.error());
  auto pieces = workspace_path_segments(relative_path);
  // Runs on trimmed pieces, so "a/ .. /b" is refused as well, and before any base folder is
  // chosen.
  for (auto piece : pieces)
    if (is_dots_only(piece)) return fail(fmt::format("refusing workspace path with traversal: {}", relative_path));
  if (relative_path.find(':') != relative_path.npos)
    return fail(
        fmt::format("workspace paths are relative to the workspace files folder, not host paths: {}", relative_path));
  std::string base = "files";
  if (!pieces.empty()) {
    // Only the first piece can pick the base, in any ASCII case: reading "Downloads/a.txt" gives
    // "downloads/a.txt", while "a.txt" gives "files/a.txt" and "files/downloads/x" stays under
    // files.
    const std::string first = ascii_lower(pieces.front());
    if (first == "files") {
      pieces.erase(pieces.begin());
    } else if (first == "downloads") {
      if (mode == WorkspacePathMode::Write) return fail("the workspace downloads folder is read-only for missions");
      base = "downloads";
      pieces.erase(pieces.begin());
    }
  }
  const fs::path base_dir = *root / base;
  WorkspacePath out{base_dir, base};
  for (auto piece : pieces) {
    auto segment = sanitize_segment(piece, "workspace path segment");
    if (!segment) return fail(segment.error());
    out.absolute /= *segment;
    out.relative += '/';
    out.relative += *segment;
  }
  if (!is_within(out.absolute, base_dir))
    return fail(fmt::format("refusing workspace path outside its root: {}", relative_path));
  return out;
}

Result<FileDescriptor> reach_workspace_folder(std::string_view environment_id, const fs::path& below,
                                              MissingFolders missing) {
  auto root = check_environment_id(environment_id);
  if (!root) return fail(root.error());
  auto data = app_data_dir();
  if (!data) return fail(data.error());
  // The walk starts at the data folder, so "environments" and the id folder are themselves opened
  // as components, not assumed.
  return open_folder_below(*data, fs::path("environments") / root->filename() / below, missing);
}

Result<void> ensure_under_environments_root(const fs::path& target) {
  auto root = environments_root();
  if (!root) return fail(root.error());
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(*root, ec);
  if (ec) return fail(fmt::format("canonicalize base {}: {}", path_text(*root), ec.message()));
  // Canonicalising needs an existing target, so a missing one fails here. Links are resolved on
  // both sides before the comparison.
  const fs::path canonical_target = fs::canonical(target, ec);
  if (ec) return fail(fmt::format("canonicalize {}: {}", path_text(target), ec.message()));
  // The root itself is refused too, so a caller cannot act on all workspaces at once.
  if (canonical_target == canonical_root || !is_within(canonical_target, canonical_root))
    return fail(fmt::format("refusing to touch {} \u2014 outside the environments root", path_text(target)));
  return {};
}

}  // namespace halyx
