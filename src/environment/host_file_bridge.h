#pragma once
// The last check before a workspace mission touches one file of the user's machine: the path must
// be the very resource its grant names. Stateless; runs on the calling thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "environment/file_read_reply.h"

namespace halyx {

// Comparison form of a host path text: trimmed, without trailing separators. Letters keep their
// case here because this file system is case-sensitive.
std::string normalize_host_path(std::string_view path);

// Answers the trimmed host path when it is the granted resource.
Result<std::string> check_bridge_grant(std::string_view path, std::string_view grant_resource_id);

Result<FileReadReply> bridge_read_host_file(std::string_view path, std::string_view grant_resource_id,
                                            std::optional<std::uint64_t> max_bytes);

// Replaces the file whole through a temporary file in its folder, so a failed write leaves the
// old contents; a file with several hard links is rewritten in place to keep them together.
Result<std::string> bridge_write_host_file(std::string_view path, std::string_view grant_resource_id,
                                           std::string_view contents);

}  // namespace halyx
