#pragma once
// The shell's one road to standard error. Every line goes through `write_stderr_line`, which
// escapes the text so that outside text inside it (a file name, a page's command name, a peer's
// error) can neither start a line of its own nor send control sequences to a terminal. Safe from
// any thread: each line is one write, so lines of two threads never interleave.

#include <string>
#include <string_view>

namespace halyx {

// The text with every control character (C0, DEL, C1) and line or paragraph separator escaped
// as in JSON ("\n", "\r", "\t", else "\uNNNN"); a backslash becomes "\\" so that no escape can
// be forged, and each byte that is not part of valid UTF-8 becomes "\xNN".
std::string escape_line_text(std::string_view text);

// Writes the escaped text and one line break to standard error.
void write_stderr_line(std::string_view text);

}  // namespace halyx
