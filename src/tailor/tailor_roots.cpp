#include "tailor/tailor_roots.h"

#include <system_error>

#include "common/path_containment.h"

namespace halyx {
namespace fs = std::filesystem;

void TailorRoots::add(const fs::path& root) {
  std::string entry = canonicalize_or_keep(root).native();
  std::lock_guard lock(m_mutex);
  m_roots.insert(std::move(entry));
}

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

}  // namespace halyx
