/*
 * Reads a ZIP file's records directly, before libzip sees it, to find where each entry's bytes
 * lie. The layout check locates the end record, loads the central directory, turns each entry into
 * a byte span and fails if two spans overlap. On the way it notes the file positions of the flags
 * of names libzip would refuse. The copy step takes those positions and clears the UTF-8 bit in an
 * in-memory duplicate, so it must be given the layout of the same, unchanged file.
 */
#include "tailor/zip_layout.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_descriptor.h"

namespace halyx {

namespace {

// Reads a little-endian number by starting at the highest byte: 34 12 gives 0x12, then 0x1234.
// `bytes` may be at most 8, and the caller checks that they are there.
std::uint64_t le(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

// Fills `out` with exactly `size` bytes or returns false, also when the file ends early. pread may
// return less than asked, hence the loop, and it leaves the descriptor's own position alone.
bool read_at(int fd, std::uint64_t offset, std::size_t size, std::vector<unsigned char>& out) {
  out.resize(size);
  std::size_t have = 0;
  while (have < size) {
    const ssize_t got = ::pread(fd, out.data() + have, size - have, static_cast<off_t>(offset + have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

// General purpose flag bit 11: the name and comment are UTF-8.
constexpr std::uint64_t k_utf8_name_flag = 0x0800;

// libzip takes tab, line feed and carriage return in a name as text and refuses the archive for
// any other C0 control in a name flagged as UTF-8.
bool is_refused_control(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Half-open: `end` is the first byte after the entry's data.
struct Span {
  std::uint64_t begin, end;
};

}  // namespace

Result<ZipLayout> check_zip_layout(const std::filesystem::path& archive) {
  FileDescriptor file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail(std::error_code(errno, std::generic_category()).message());
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(std::error_code(errno, std::generic_category()).message());
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // An end record without a comment is 22 bytes. The check also keeps the start of the backward
  // search below from going negative.
  if (size < 22) return fail("no end of central directory record");

  // The end record lies in the last 64 KiB + 22 bytes (its comment is at most 65535 bytes).
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, 65535 + 22);
  std::vector<unsigned char> tail;
  if (!read_at(file.get(), size - tail_size, tail_size, tail)) return fail("cannot read the archive's end");
  std::int64_t end_at = -1;
  // Searching from the end makes the last signature win. Starting 22 bytes before the end keeps
  // the fixed fields of a match inside `tail`.
  for (std::int64_t i = static_cast<std::int64_t>(tail_size) - 22; i >= 0; --i) {
    if (std::memcmp(tail.data() + i, "PK\x05\x06", 4) == 0) {
      end_at = i;
      break;
    }
  }
  if (end_at < 0) return fail("no end of central directory record");
  const unsigned char* end = tail.data() + end_at;
  const std::uint64_t end_offset = size - tail_size + static_cast<std::uint64_t>(end_at);
  std::uint64_t entries = le(end + 10, 2);
  std::uint64_t directory_size = le(end + 12, 4);
  std::uint64_t directory_offset = le(end + 16, 4);
  // A field of all ones means that the real value lies in the ZIP64 end record. The 20-byte
  // locator directly before the normal end record gives that record's position at byte 8.
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    std::vector<unsigned char> locator;
    if (end_offset < 20 || !read_at(file.get(), end_offset - 20, 20, locator) ||
        std::memcmp(locator.data(), "PK\x06\x07", 4) != 0)
      return fail("missing ZIP64 locator");
    std::vector<unsigned char> record;
    if (!read_at(file.get(), le(locator.data() + 8, 8), 56, record) || std::memcmp(record.data(), "PK\x06\x06", 4) != 0)
      return fail("missing ZIP64 end record");
    entries = le(record.data() + 32, 8);
    directory_size = le(record.data() + 40, 8);
    directory_offset = le(record.data() + 48, 8);
  }
  // Subtracting instead of adding avoids overflow with 64-bit values from the file, and the size
  // of the buffer allocated next is bounded by the file's own size.
  if (directory_offset > size || directory_size > size - directory_offset) return fail("bad central directory");

  std::vector<unsigned char> directory;
  if (!read_at(file.get(), directory_offset, static_cast<std::size_t>(directory_size), directory))
    return fail("cannot read the central directory");
  ZipLayout layout;
  std::vector<Span> spans;
  std::size_t at = 0;
  std::vector<unsigned char> local;
  // `entries` comes from the file and may be far too large; each round uses up at least 46
  // directory bytes, so the loop fails as soon as the headers run out.
  for (std::uint64_t index = 0; index < entries; ++index) {
    if (at + 46 > directory.size() || std::memcmp(directory.data() + at, "PK\x01\x02", 4) != 0)
      return fail("bad central directory");
    const unsigned char* header = directory.data() + at;
    // Position in the file, not in the buffer, because the flags are later patched by file offset.
    const std::uint64_t header_at = directory_offset + at;
    std::uint64_t compressed = le(header + 20, 4);
    std::uint64_t uncompressed = le(header + 24, 4);
    const std::size_t name_length = le(header + 28, 2), extra_length = le(header + 30, 2),
                      comment_length = le(header + 32, 2);
    std::uint64_t offset = le(header + 42, 4);
    if (at + 46 + name_length + extra_length + comment_length > directory.size()) return fail("bad central directory");
    bool control_named = false;
    if (le(header + 8, 2) & k_utf8_name_flag) {
      const unsigned char* name = header + 46;
      control_named = std::any_of(name, name + name_length, is_refused_control);
    }
    // ZIP64 sizes and offset, in this order, for the fields that overflowed.
    const unsigned char* extra = header + 46 + name_length;
    // Each extra block is a 2-byte id, a 2-byte length and its data. A block that claims more than
    // is left ends the walk, and the sizes read so far stand.
    for (std::size_t e = 0; e + 4 <= extra_length;) {
      const std::uint64_t id = le(extra + e, 2), length = le(extra + e + 2, 2);
      if (e + 4 + length > extra_length) break;
      if (id == 0x0001) {
        const unsigned char* field = extra + e + 4;
        std::size_t used = 0;
        // A ZIP64 block holds 8 bytes just for the fields that are all ones in the header. If the
        // offset alone overflowed, it is the first value in the block, so `used` advances on a
        // real take and not per field.
        auto take = [&](std::uint64_t& value) {
          if (value == 0xFFFFFFFF && used + 8 <= length) {
            value = le(field + used, 8);
            used += 8;
          }
        };
        // Not needed for the span, but when present it comes first and has to be consumed to reach
        // the other two.
        take(uncompressed);
        take(compressed);
        take(offset);
      }
      e += 4 + length;
    }
    at += 46 + name_length + extra_length + comment_length;
    if (!read_at(file.get(), offset, 30, local) || std::memcmp(local.data(), "PK\x03\x04", 4) != 0)
      return fail(fmt::format("bad local header of entry #{}", index));
    // The name and extra lengths come from the local header, as its extra field may differ from
    // the directory's. With offset 0, a 10-byte name, no extra field and 1000 compressed bytes,
    // the data begins at 40 and the span is 0 to 1040.
    const std::uint64_t data_begin = offset + 30 + le(local.data() + 26, 2) + le(local.data() + 28, 2);
    spans.push_back({offset, data_begin + compressed});
    // The flags lie at byte 8 of a directory record and at byte 6 of a local one.
    if (control_named) layout.control_named.push_back({index, header_at + 8, offset + 6});
  }
  // Once sorted by start, comparing neighbours is enough: if each span ends before the next
  // begins, no pair can overlap.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // The last entry is held to the start of the central directory. Spans may touch, since an
    // `end` equal to the limit passes.
    const std::uint64_t limit = i + 1 < spans.size() ? spans[i + 1].begin : directory_offset;
    if (spans[i].end > limit) return fail("entries overlap (possible zip bomb)");
  }
  return layout;
}

Result<FileDescriptor> copy_without_utf8_flags(int fd, std::uint64_t size, const ZipLayout& layout) {
  const auto errno_failure = [] { return fail(std::error_code(errno, std::generic_category()).message()); };
  FileDescriptor copy(::memfd_create("halyx-zip", MFD_CLOEXEC));
  if (!copy.valid()) return errno_failure();
  off_t from = 0;
  while (static_cast<std::uint64_t>(from) < size) {
    // sendfile advances `from` and leaves the position of `fd` alone; it may send less than asked,
    // so the loop goes on from there.
    const ssize_t sent =
        ::sendfile(copy.get(), fd, &from, static_cast<std::size_t>(size - static_cast<std::uint64_t>(from)));
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return errno_failure();
    // Nothing sent means the file is shorter than `size`; without this check the loop would not
    // end.
    if (sent == 0) return fail("the archive ended early");
  }
  std::vector<unsigned char> flags;
  for (const auto& entry : layout.control_named) {
    // Both records are changed so that they keep agreeing on how the name is encoded.
    for (const std::uint64_t at : {entry.directory_flags_at, entry.local_flags_at}) {
      if (!read_at(copy.get(), at, 2, flags)) return fail("cannot read an entry's flags");
      // The bit is in the high byte: 0x0800 >> 8 is 0x08. The other flags keep their values.
      flags[1] = static_cast<unsigned char>(flags[1] & ~(k_utf8_name_flag >> 8));
      if (::pwrite(copy.get(), flags.data(), 2, static_cast<off_t>(at)) != 2) return errno_failure();
    }
  }
  // sendfile left the copy's position at its end; whoever reads it next starts at the beginning.
  if (::lseek(copy.get(), 0, SEEK_SET) != 0) return errno_failure();
  return copy;
}

}  // namespace halyx
