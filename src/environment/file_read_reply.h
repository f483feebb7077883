#pragma once
// Reading a file into the reply shared by workspace reads and host-file reads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/file_descriptor.h"
#include "common/json.h"
#include "common/result.h"

namespace halyx {

inline constexpr std::uint64_t k_default_read_cap = 2'097'152;  // 2 MiB
inline constexpr std::uint64_t k_max_read_cap = 8'388'608;      // 8 MiB
inline constexpr std::uint64_t k_max_write_bytes = 8'388'608;   // 8 MiB

// 2 MiB without a request, else the request up to 8 MiB.
std::uint64_t read_cap(std::optional<std::uint64_t> max_bytes);

struct FileReadReply {
  std::string path;
  std::uint64_t bytes = 0;
  bool truncated = false;
  std::string text;

  // Keys in the order path, bytes, truncated, text.
  OrderedJson to_json() const;
};

// Opens `open_path` without following a link at its last component, requires a regular file, and
// reads at most `cap` bytes. `shown_path` is the path the reply and the messages name.
// Fails with "read {}: {}" or `not_a_file_message` when the target is not a regular file.
Result<FileReadReply> read_regular_file(const std::filesystem::path& open_path, const std::string& shown_path,
                                        std::uint64_t cap, const std::string& not_a_file_message);

// The same reply from a file already opened (without following a link): the descriptor must
// describe a regular file. Reads up to the cap whatever size the file reports.
Result<FileReadReply> read_opened_file(const FileDescriptor& file, const std::string& shown_path, std::uint64_t cap,
                                       const std::string& not_a_file_message);

}  // namespace halyx
