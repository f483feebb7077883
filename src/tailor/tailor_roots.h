#pragma once
// The roots the user has imported in this run. Every path a Tailor command reads, expands or
// reveals must lie under one of them or under the application's own "tailor" folder. Entries are
// only ever added, in canonical form when the path exists. Safe from any thread.

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>

#include "common/granted_roots.h"

namespace halyx {

class TailorRoots final : public GrantedRoots {
 public:
  // Adds the path as `canonicalize_or_keep` gives it; a present entry changes nothing.
  void add(const std::filesystem::path& root);
  // Whether an already canonical path lies within any root by whole components.
  bool covers(const std::filesystem::path& canonical_path) const;
  std::set<std::string> snapshot() const override;

 private:
  mutable std::mutex m_mutex;  // held for one insertion or one lookup
  std::unordered_set<std::string> m_roots;
};

}  // namespace halyx
