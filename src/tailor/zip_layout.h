#pragma once
// Where each entry's bytes lie in a ZIP file, read from its central directory. libzip does not
// refuse archives whose entries share data (the overlapping-entry bombs); this check does.

#include <cstdint>
#include <filesystem>

#include "common/result.h"

namespace halyx {

// Fails with the reason when the directory cannot be read or two entries' local records and data
// overlap (or run into the central directory).
Result<void> check_zip_entries_disjoint(const std::filesystem::path& archive);

}  // namespace halyx
