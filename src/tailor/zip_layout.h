#pragma once
// Where each entry's bytes lie in a ZIP file, read from its central directory. libzip does not
// refuse archives whose entries share data (the overlapping-entry bombs); this check does. It also
// names the one refusal libzip gives only as "Zip archive inconsistent": a name flagged as UTF-8
// that holds control characters, which libzip will not open with or without its consistency check.

#include <cstdint>
#include <filesystem>

#include "common/result.h"

namespace halyx {

// Fails with the reason when the directory cannot be read, two entries' local records and data
// overlap (or run into the central directory), or a name flagged as UTF-8 holds control characters.
Result<void> check_zip_layout(const std::filesystem::path& archive);

}  // namespace halyx
