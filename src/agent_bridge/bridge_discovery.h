#pragma once
// The discovery file "bridge.json" through which an agent finds the port and the token. Safe from
// any thread (the bridge's commands serialise starts and stops).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halyx {

// Milliseconds since 1970 of the system clock; a clock before 1970 gives 0.
std::uint64_t unix_millis_now();

// The file's text: sorted keys, two-space indentation, no trailing newline.
std::string bridge_discovery_text(std::uint16_t port, std::string_view token, std::int64_t pid,
                                  std::uint64_t started_at);

// The folder "bridge" of the application data folder, made private (0700, also when it was
// wider) and never a link. Fails with "app data dir: {}" or "create {}: {}".
Result<std::filesystem::path> bridge_folder();

// Writes "bridge.json" in the folder (reached from its parent without following a link) as a fresh
// 0600 file renamed over the old one. Fails with "create {}: {}" or "write {}: {}"; the token is
// never part of an error.
Result<std::filesystem::path> write_bridge_discovery(const std::filesystem::path& folder, std::string_view text);

}  // namespace halyx
