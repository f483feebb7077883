#pragma once
// Writes below a folder that was checked once: the folder is reached from a trusted root one
// component at a time, each opened without following a link (missing ones made 0700), and held
// open; every file is then created, written, flushed and renamed relative to that descriptor, so a
// link swapped in anywhere on the way after the walk cannot send a write elsewhere. Every write
// under the application data folder goes through here. Safe from any thread; one writer is used by
// one thread at a time.

#include <filesystem>
#include <string_view>

#include "common/atomic_file.h"
#include "common/file_descriptor.h"
#include "common/result.h"

namespace halyx {

// The mode of the folder written to: left as found, or narrowed to 0700 when wider (for folders
// that hold secrets or user data).
enum class FolderMode { AsFound, Private };

class FolderWriter {
 public:
  // `relative` below `root` (empty: the root itself), made where missing. Fails as
  // `open_folder_below`: "{path reached}: {reason}".
  static Result<FolderWriter> reach(const std::filesystem::path& root, const std::filesystem::path& relative,
                                    FolderMode mode = FolderMode::AsFound);
  // A folder the caller opened itself (a host folder the user granted, which may be reached
  // through the user's own links).
  explicit FolderWriter(FileDescriptor folder) : m_folder(std::move(folder)) {}

  // Replaces the file `name` in the folder atomically; fails with the errno text alone. The
  // folder's stale temporaries are swept before the first write only.
  Result<void> write(std::string_view name, std::string_view text, const AtomicWriteOptions& options = {}) const;
  Result<void> write_from(std::string_view name, const AtomicFill& fill, const AtomicWriteOptions& options = {}) const;

  int descriptor() const { return m_folder.get(); }

 private:
  AtomicWriteOptions first_sweep_only(const AtomicWriteOptions& options) const;

  FileDescriptor m_folder;
  mutable bool m_swept = false;
};

}  // namespace halyx
