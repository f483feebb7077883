#pragma once
// Whole-file replacement that a crash cannot tear, inside a folder the caller holds open: the
// contents go to a temporary file ".{name}.tmp-{six characters}" in that folder (the name cut so
// the temporary never exceeds the longest legal name), are flushed to disk, then renamed over the
// target, and the folder is flushed so the rename lasts. Every step is relative to the folder's
// descriptor, so nothing swapped in on the way to the folder after it was opened can redirect the
// write. A reader finds the old file or the new one. Before writing, the folder's own temporaries
// left by a killed writer (regular files of that pattern older than an hour, never links) are
// removed. Safe from any thread (callers serialise writes to one file). Callers reach folders
// through `FolderWriter` (common/folder_writer.h).

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace halyx {

// The mark in the name of every temporary file of the atomic writer.
inline constexpr std::string_view k_atomic_temp_mark = ".tmp-";
// A temporary older than this belongs to no live writer (a writer's own file grows as it writes).
inline constexpr std::chrono::hours k_stale_temporary_age{1};

// What a link found at the target's name means: it is replaced (the link itself, never what it
// names), or the write is refused with "refusing to follow a link".
enum class LinkAtName { Replace, Refuse };
// Whether the file and the rename are flushed to disk before the write reports success.
enum class Durability { Flushed, Unflushed };
// Whether the folder's stale temporaries are removed first: yes in the application's own folders,
// no in a folder of the user's, where a file of the same pattern may be someone else's.
enum class StaleTemporaries { Remove, Keep };

struct AtomicWriteOptions {
  // The new file's mode exactly (0600 for files that hold user data); nullopt gives the mode a
  // newly created file gets (0666 less the umask).
  std::optional<unsigned> mode = 0600;
  LinkAtName link_at_name = LinkAtName::Replace;
  Durability durability = Durability::Flushed;
  StaleTemporaries stale = StaleTemporaries::Remove;
  // Text form only: runs after half of the text is written, before anything is flushed (tests
  // stop the process there).
  std::function<void()> midway = nullptr;
};

// Writes the contents; its failure is passed back unchanged and ends the write.
using AtomicFill = std::function<Result<void>(int file)>;

// Replaces the file `name` (one plain component) in the open folder `folder` with `text`. Fails
// with the errno text alone; callers name the file.
Result<void> write_file_atomically(int folder, std::string_view name, std::string_view text,
                                   const AtomicWriteOptions& options = {});

// As above, with the contents written by `fill`; nothing partial stays when it fails.
Result<void> write_file_atomically_from(int folder, std::string_view name, const AtomicFill& fill,
                                        const AtomicWriteOptions& options = {});

// The temporary's name for `name`, with six random characters.
std::string atomic_temporary_name(std::string_view name, std::string_view random_letters);

// Whether `name` has the pattern of the writer's temporaries.
bool is_atomic_temporary_name(std::string_view name);

// Removes the writer's temporaries in `folder` last modified before `now` less the stale age.
void remove_stale_temporaries(int folder, std::chrono::system_clock::time_point now);

}  // namespace halyx
