/*
 * Reaches a folder once, then names files relative to the held descriptor instead of walking the
 * path again. Both write forms pass their options through `first_sweep_only`, so they share a
 * single sweep per writer.
 */
#include "common/folder_writer.h"

#include <utility>

#include "common/no_follow_folders.h"

namespace halyx {

Result<FolderWriter> FolderWriter::reach(const std::filesystem::path& root, const std::filesystem::path& relative,
                                         FolderMode mode) {
  auto folder = mode == FolderMode::Private ? private_folder_below(root, relative)
                                            : open_folder_below(root, relative, MissingFolders::Create);
  if (!folder) return fail(folder.error());
  return FolderWriter(std::move(*folder));
}

AtomicWriteOptions FolderWriter::first_sweep_only(const AtomicWriteOptions& options) const {
  AtomicWriteOptions once = options;
  // The exchange returns the old flag, so the first call keeps the caller's `stale` choice and
  // later ones get Keep. The flag is set before the write runs, so a failed first write uses up
  // the sweep too.
  if (std::exchange(m_swept, true)) once.stale = StaleTemporaries::Keep;
  return once;
}

Result<void> FolderWriter::write(std::string_view name, std::string_view text,
                                 const AtomicWriteOptions& options) const {
  return write_file_atomically(m_folder.get(), name, text, first_sweep_only(options));
}

Result<void> FolderWriter::write_from(std::string_view name, const AtomicFill& fill,
                                      const AtomicWriteOptions& options) const {
  return write_file_atomically_from(m_folder.get(), name, fill, first_sweep_only(options));
}

}  // namespace halyx
