/*
 * Turns text into one printable line and writes it to file descriptor 2. The text is decoded one
 * code point at a time: malformed bytes, backslashes and line-breaking characters are escaped, and
 * everything else is copied unchanged. The writer adds its own line break after escaping, so that
 * break is the only raw one in the output.
 */
#include "common/stderr_line.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace halyx {
namespace {

bool breaks_the_line(UChar32 c) {
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

void append_escaped(std::string& out, UChar32 c) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c));
  }
}

}  // namespace

std::string escape_line_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    const std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      // `U8_NEXT` has moved `i` past the malformed sequence, so `start` to `i` covers exactly its
      // bytes.
      for (std::size_t k = start; k < i; ++k) out += fmt::format("\\x{:02x}", bytes[k]);
    } else if (c == '\\') {
      out += "\\\\";
    } else if (breaks_the_line(c)) {
      append_escaped(out, c);
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

void write_stderr_line(std::string_view text) {
  std::string line = escape_line_text(text);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to report that standard error is gone
    // A write may take only part of the line, so the loop goes on with what is left.
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace halyx
