/*
 * Tests containment component by component, either on the text alone or after resolving both sides
 * on disk.
 */
#include "common/path_containment.h"

#include <algorithm>
#include <system_error>

namespace halyx {
namespace fs = std::filesystem;

bool is_within(const fs::path& path, const fs::path& root) {
  const fs::path p = path.lexically_normal();
  const fs::path r = root.lexically_normal();
  auto pi = p.begin();
  for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
    // A root such as "/data/docs/" normalises with an empty last component, which "/data/docs"
    // lacks, so it counts as matched.
    if (ri->empty() && std::next(ri) == r.end()) return true;  // trailing separator of the root
    if (pi == p.end() || *pi != *ri) return false;
  }
  return true;
}

std::optional<fs::path> canonical_existing(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  // The error code form turns any failure into nullopt instead of a throw.
  if (ec) return std::nullopt;
  return canonical;
}

fs::path canonicalize_or_keep(const fs::path& path) {
  return canonical_existing(path).value_or(path);
}

bool path_is_within(const fs::path& path, const fs::path& base) {
  return is_within(canonicalize_or_keep(path), canonicalize_or_keep(base));
}

}  // namespace halyx
