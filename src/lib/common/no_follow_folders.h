#pragma once
// Folders reached from a trusted base one component at a time, each opened without following a
// link, so a link planted anywhere below the base is refused instead of leading the caller out.
// Safe from any thread.

#include <filesystem>

#include "common/file_descriptor.h"
#include "common/result.h"

namespace halyx {

// What a missing folder on the way means: an error, a folder to make (mode 0700), or an answer
// without a descriptor (also for a component that is a file), for callers to whom absence is no fault.
enum class MissingFolders { Refuse, Create, Tolerate };

// Opens `base`, then each component of `relative` below it. Fails with "{path reached}: {reason}",
// the reason for a link being "refusing to follow a link" (in every mode).
Result<FileDescriptor> open_folder_below(const std::filesystem::path& base, const std::filesystem::path& relative,
                                         MissingFolders missing);

// `open_folder_below` creating what is missing, with the last folder narrowed to 0700 when it was
// wider: for folders that hold secrets or user data.
Result<FileDescriptor> private_folder_below(const std::filesystem::path& base, const std::filesystem::path& relative);

// The reason text for an errno from a no-follow open: ELOOP names the refused link.
std::string no_follow_error_text(int error);

// The reason of an `open_folder_below` failure without the path it reached, for messages that
// name the folder themselves.
std::string folder_failure_reason(const std::string& error);

}  // namespace halyx
