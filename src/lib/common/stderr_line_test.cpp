/*
 * Checks the escaping rules and the writer's output, then walks the source tree to enforce that
 * standard error is reached through `write_stderr_line` alone. The walk strips comments and
 * literals from each file before it searches for direct uses and for calls of the writer. A file
 * that starts or stops calling the writer therefore needs a change to the expected list.
 */
#include "common/stderr_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace halyx {
namespace {
namespace fs = std::filesystem;

TEST(StderrLine, EscapesWhatWouldBreakOrColourTheLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, caf\u00e9 \u65e5\u672c", "plain text, caf\u00e9 \u65e5\u672c"},
      {"a\nwarning: forged", "a\\nwarning: forged"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"\x1b[2J\x7f", "\\u001b[2J\\u007f"},
      {"next\u0085line \u2028 \u2029", "next\\u0085line \\u2028 \\u2029"},
      {"C1 \u0080 \u009f", "C1 \\u0080 \\u009f"},
      {"back\\slash \\n", "back\\\\slash \\\\n"},
      {"bad \xC3 \xFF\xFE end", "bad \\xc3 \\xff\\xfe end"},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_line_text(text), escaped) << escaped;
}

TEST(StderrLine, WritesOneLine) {
  ::testing::internal::CaptureStderr();
  // The break inside the text must come out as a backslash and an "n", so two calls give two lines
  // and not three.
  write_stderr_line("warning: store x\nwarning: forged.json could not be parsed");
  write_stderr_line("second");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: store x\\nwarning: forged.json could not be parsed\nsecond\n");
}

// The source without comments and literals, so that a word inside a text or a comment is no call.
std::string code_only(const std::string& source) {
  std::string out;
  std::size_t i = 0;
  while (i < source.size()) {
    if (source.compare(i, 2, "//") == 0) {
      // Stops at the line break and leaves it in place, so code before and after the comment stays
      // apart.
      i = source.find('\n', i);
      if (i == std::string::npos) break;
    } else if (source.compare(i, 2, "/*") == 0) {
      const auto end = source.find("*/", i + 2);
      i = end == std::string::npos ? source.size() : end + 2;
    } else if (source.compare(i, 2, "R\"") == 0) {
      const auto open = source.find('(', i);
      // A raw string ends at a parenthesis, its own delimiter and a quote: after R"x( the search
      // is for )x". Quotes and backslashes inside it mean nothing and are skipped.
      const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
      const auto end = source.find(close, open);
      i = end == std::string::npos ? source.size() : end + close.size();
      out += "\"\"";
    } else if (source[i] == '\'' && i > 0 && std::isdigit(static_cast<unsigned char>(source[i - 1]))) {
      // Without this branch the quote in 1'000 would open a character literal and swallow code up
      // to the next quote.
      ++i;  // a digit separator
    } else if (source[i] == '"' || source[i] == '\'') {
      // A backslash skips two characters, so an escaped quote does not end the literal.
      const char quote = source[i++];
      while (i < source.size() && source[i] != quote) i += source[i] == '\\' ? 2 : 1;
      ++i;
      out += "\"\"";
    } else {
      out += source[i++];
    }
  }
  return out;
}

// Every file of the shell and its tools that writes to standard error, each through the one
// writer. Tests, benchmarks and their fixtures are left out: their output goes to the test log.
TEST(StderrLine, IsTheOnlyRoadToStandardError) {
  const std::set<std::string> writers = {
      "src/main.cpp",
      "src/lib/framework/invoke_router.cpp",
      "src/lib/host/webview_services.cpp",
      "src/lib/platform/sim/default_scenario.cpp",
      "src/lib/plugins/store/store.cpp",
      "src/tailor/tailor_roots.cpp",
      "tools/cmdhost/main.cpp",
      "tools/embed_assets/embed_assets.cpp",
  };
  const fs::path root = HALYX_SOURCE_DIR;
  // The word boundaries keep `write_stderr_line` from matching `stderr`, since an underscore
  // counts as part of a word.
  const std::regex direct(
      R"(\bstderr\b|STDERR_FILENO|std::(cerr|clog|wcerr|wclog)\b|\b(perror|g_printerr|g_log|g_warning|g_message|)"
      R"(g_critical|g_error|g_info|g_debug|v?errx?|v?warnx?)\s*\(|\b(write|dprintf)\s*\(\s*2\s*,)");
  const std::regex through_helper(R"(\bwrite_stderr_line\s*\()");
  std::set<std::string> found;
  std::size_t scanned = 0;
  for (const char* folder : {"src", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string name = entry.path().filename().string();
      const std::string relative = entry.path().lexically_relative(root).generic_string();
      if (!entry.is_regular_file() || !(name.ends_with(".cpp") || name.ends_with(".h"))) continue;
      if (name.ends_with("_test.cpp") || name.ends_with("_bench.cpp") || relative.starts_with("src/lib/testing/"))
        continue;
      // The writer's own source and header must name the descriptor or the function; the final dot
      // matches both.
      if (relative.starts_with("src/lib/common/stderr_line.")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string code = code_only(std::string(std::istreambuf_iterator<char>(in), {}));
      ++scanned;
      EXPECT_FALSE(std::regex_search(code, direct)) << relative << " writes to standard error directly";
      if (std::regex_search(code, through_helper)) found.insert(relative);
    }
  }
  // Without a minimum, a walk that met hardly any files would let the ban on direct writes pass
  // after checking almost nothing.
  EXPECT_GT(scanned, 100u);
  // Compares both ways: an unlisted caller fails, and so does a listed file that no longer calls
  // the writer.
  EXPECT_EQ(found, writers);
}

}  // namespace
}  // namespace halyx
