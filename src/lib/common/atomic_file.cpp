/*
 * Replaces a file in one step: the contents go to a temporary file in the same folder, which is
 * then renamed over the target, so a reader sees either the old file or the whole new one. Names
 * are resolved against an open folder descriptor, so the folder stays the same even if its path
 * changes meanwhile. Temporary names follow a fixed pattern, which lets a later write recognise
 * and remove those that an interrupted one left behind.
 */
#include "common/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "common/file_descriptor.h"
#include "common/no_follow_folders.h"
#include "common/posix_io.h"
#include "common/secure_random.h"

namespace halyx {
namespace {

constexpr int k_name_attempts = 100;
constexpr std::size_t k_random_letters = 6;
// Serves both to make the random part of a name and to recognise it, so the two cannot drift
// apart.
constexpr std::string_view k_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The dot in front, the mark and the random letters around the (possibly cut) target name.
constexpr std::size_t k_name_room = NAME_MAX - 1 - k_atomic_temp_mark.size() - k_random_letters;

bool is_letter(char c) {
  return k_letters.find(c) != std::string_view::npos;
}

// Keeps the write directly inside the folder: a slash would lead elsewhere, and a NUL would cut
// the name short once it is passed as a C string.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::chrono::system_clock::time_point modified_at(const struct stat& info) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// A new temporary file in `folder`, created exclusively and never through a link.
Result<std::pair<FileDescriptor, std::string>> create_temporary(int folder, std::string_view name, unsigned mode) {
  for (int attempt = 0; attempt < k_name_attempts; ++attempt) {
    auto random = secure_random_bytes(k_random_letters);
    if (!random) return fail(random.error());
    std::string letters;
    // The remainder maps a byte to one of the 62 letters: 200 % 62 is 14, which gives 'O'.
    for (auto byte : *random) letters.push_back(k_letters[byte % k_letters.size()]);
    std::string temp = atomic_temporary_name(name, letters);
    FileDescriptor fd(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.valid()) return std::pair{std::move(fd), std::move(temp)};
    // Only a name already taken is worth another try with new letters; other errors would come
    // back each time.
    if (errno != EEXIST) return fail(errno_text(errno));
  }
  return fail(errno_text(EEXIST));
}

}  // namespace

std::string atomic_temporary_name(std::string_view name, std::string_view random_letters) {
  std::string_view kept = name.substr(0, std::min(name.size(), k_name_room));
  // Cut at a character boundary, never inside a UTF-8 sequence.
  while (!kept.empty() && kept.size() < name.size() && (static_cast<unsigned char>(name[kept.size()]) & 0xC0) == 0x80)
    kept.remove_suffix(1);
  return fmt::format(".{}{}{}", kept, k_atomic_temp_mark, random_letters);
}

bool is_atomic_temporary_name(std::string_view name) {
  const std::size_t tail = k_atomic_temp_mark.size() + k_random_letters;
  // Asks for the dot, at least one character of the target name and the whole tail. It also keeps
  // the subtraction below from wrapping on short names.
  if (name.size() < 2 + tail || name.front() != '.') return false;
  const std::string_view end = name.substr(name.size() - tail);
  return end.starts_with(k_atomic_temp_mark) &&
         std::all_of(end.begin() + static_cast<std::ptrdiff_t>(k_atomic_temp_mark.size()), end.end(), is_letter);
}

// Cleaning up is done as far as possible: failures are passed over and never stop the write that
// asked for it.
void remove_stale_temporaries(int folder, std::chrono::system_clock::time_point now) {
  // A listing of its own: reading the folder through `folder` would move that descriptor's offset.
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), ::closedir);
  // A failed fdopendir has not taken over the descriptor, so it must be closed by hand; after a
  // success closedir closes it.
  if (!dir) {
    ::close(listing);
    return;
  }
  // Names are gathered first and removed after the listing, so the folder does not change while it
  // is being read.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!is_atomic_temporary_name(entry->d_name)) continue;
    struct stat info {};
    // Looks at the entry itself, so a link or a folder with a matching name is left alone.
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    // A younger file may belong to a write still in progress in another thread or process.
    if (modified_at(info) + k_stale_temporary_age < now) stale.emplace_back(entry->d_name);
  }
  for (const auto& name : stale) ::unlinkat(folder, name.c_str(), 0);
}

Result<void> write_file_atomically_from(int folder, std::string_view name, const AtomicFill& fill,
                                        const AtomicWriteOptions& options) {
  if (!is_plain_name(name)) return fail(errno_text(EINVAL));
  // The system calls need a terminated string, which a string_view does not promise.
  const std::string target(name);
  if (options.stale == StaleTemporaries::Remove) remove_stale_temporaries(folder, std::chrono::system_clock::now());
  if (options.link_at_name == LinkAtName::Refuse) {
    struct stat info {};
    // A name that does not exist yet passes. Where links are not refused, the rename replaces the
    // link itself and leaves the file it points to untouched.
    if (::fstatat(folder, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
      return fail(no_follow_error_text(ELOOP));
  }
  const bool flushed = options.durability == Durability::Flushed;
  // Created with the final mode at once, so the contents are never readable by others even briefly.
  auto created = create_temporary(folder, name, options.mode.value_or(0666));
  if (!created) return fail(created.error());
  auto& [fd, temp] = *created;
  // The order matters: the contents are complete, and flushed if asked for, before the rename
  // makes them visible under the target name.
  auto finish = [&]() -> Result<void> {
    // The umask can take bits away when the file is created, such as 0666 becoming 0644 under 022;
    // this sets the requested mode exactly.
    if (options.mode && ::fchmod(fd.get(), *options.mode) != 0) return fail(errno_text(errno));
    if (auto filled = fill(fd.get()); !filled) return filled;
    if (flushed && ::fsync(fd.get()) != 0) return fail(errno_text(errno));
    // Closing can report a write error that was delayed, so it is checked before the rename.
    // Releasing the descriptor first keeps its owner from closing it a second time.
    if (::close(fd.release()) != 0) return fail(errno_text(errno));
    if (::renameat(folder, temp.c_str(), folder, target.c_str()) != 0) return fail(errno_text(errno));
    return {};
  };
  // Whatever step failed, the temporary file is removed and the target still has its old contents.
  if (auto done = finish(); !done) {
    ::unlinkat(folder, temp.c_str(), 0);
    return done;
  }
  // The rename itself must reach the disk too, or a crash could bring the old name back empty.
  if (flushed) ::fsync(folder);
  return {};
}

Result<void> write_file_atomically(int folder, std::string_view name, std::string_view text,
                                   const AtomicWriteOptions& options) {
  return write_file_atomically_from(
      folder, name,
      [&](int file) -> Result<void> {
        // The text is written in two parts so that midway runs while the temporary file is half
        // full and the target is unchanged: 11 bytes are split into 5 and 6.
        const std::size_t half = text.size() / 2;
        if (auto written = write_all(file, text.substr(0, half)); !written) return written;
        if (options.midway) options.midway();
        return write_all(file, text.substr(half));
      },
      options);
}

}  // namespace halyx
