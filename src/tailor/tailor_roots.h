#pragma once
// The roots the user has imported. Every path a Tailor command reads, expands or reveals must lie
// under one of them or under the application's own "tailor" folder. Roots are an access right, so
// only the native side grants them, for what it saw the user choose: a path picked in the native
// picker or dropped on the window. Those roots are kept in a list of the native side's own and
// restored at start; roots within them (scanned sub-folders, an expansion's destination) last for
// the run. Entries are only ever added, in canonical form when the path exists. Safe from any thread.

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>

#include "common/granted_roots.h"

namespace halyx {

inline constexpr std::size_t k_kept_roots_file_cap = 1024 * 1024;

class TailorRoots final : public GrantedRoots {
 public:
  // Restores the roots kept in `file` and keeps later grants there (mode 0600, replaced whole).
  // A missing file restores nothing; a file that is not a plain list of absolute paths is moved
  // aside to "{file}.bad" with a warning, and unusable entries are passed over.
  void keep_in(std::filesystem::path file);
  // A root from a gesture the native side saw (a pick, a drop): added and kept.
  void grant(const std::filesystem::path& root);
  // A root for this run only, for paths already within the allowed ones.
  void add(const std::filesystem::path& root);
  // Whether an already canonical path lies within any root by whole components.
  bool covers(const std::filesystem::path& canonical_path) const;
  std::set<std::string> snapshot() const override;
  // The roots the list holds (those granted or restored).
  std::set<std::string> kept() const;

 private:
  void save();

  mutable std::mutex m_mutex;  // held for one insertion or one lookup
  std::unordered_set<std::string> m_roots;
  std::set<std::string> m_kept;
  std::mutex m_save_mutex;  // one writer of the list at a time; taken before `m_mutex`, never inside it
  std::filesystem::path m_file;
};

}  // namespace halyx
