#pragma once
// Where each entry's bytes lie in a ZIP file, read from its central directory. libzip does not
// refuse archives whose entries share data (the overlapping-entry bombs); this check does. It also
// finds the names libzip refuses the whole archive for (as "Zip archive inconsistent", with or
// without its consistency check): a name flagged as UTF-8 that holds control characters.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/file_descriptor.h"
#include "common/result.h"

namespace halyx {

// An entry whose name is flagged as UTF-8 and holds control characters: its index in the central
// directory and where the flags of its two records lie in the file.
struct ControlNamedEntry {
  std::uint64_t index = 0;
  std::uint64_t directory_flags_at = 0;
  std::uint64_t local_flags_at = 0;
};

struct ZipLayout {
  std::vector<ControlNamedEntry> control_named;
};

// Fails with the reason when the directory cannot be read, or two entries' local records and data
// overlap (or run into the central directory).
Result<ZipLayout> check_zip_layout(const std::filesystem::path& archive);

// An anonymous in-memory copy of the archive behind `fd` (`size` bytes) in which the entries of
// `layout.control_named` are no longer flagged as UTF-8 in either record, so libzip opens it; their
// names are then read raw. Fails with the reason when the copy cannot be made.
Result<FileDescriptor> copy_without_utf8_flags(int fd, std::uint64_t size, const ZipLayout& layout);

}  // namespace halyx
