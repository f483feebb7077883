/*
 * Feeds page-like values through the segment maker and checks either the mapped text or the exact
 * error. The cases cover separators, whitespace, multi-byte characters and names made of dots
 * alone.
 */
#include "common/sanitize_segment.h"

#include <gtest/gtest.h>

namespace halyx {
namespace {

struct Case {
  std::string value;
  std::string expected;  // empty: an error is expected
  std::string error;
};

TEST(SanitizeSegment, MapsEveryCodePointToOneSafeCharacter) {
  // "..\\..\\secret" keeps its dots, but each backslash becomes '_', leaving a single segment.
  // "._" passes because one character other than a dot is enough.
  const Case cases[] = {
      {"report.md", "report.md", ""},
      {"Q3 report/final?.md", "Q3_report_final_.md", ""},
      {"..\\..\\secret", ".._.._secret", ""},
      {"\xC3\xA9", "_", ""},                   // one accented letter
      {"\xE6\x97\xA5\xE6\x9C\xAC", "__", ""},  // two CJK characters
      {"\xF0\x9F\x98\x80", "_", ""},           // a four-byte emoji
      {"._", "._", ""},
      {"   ", "___", ""},
      {"a:b\tc\\d", "a_b_c_d", ""},
      {"", "", "empty artifact file name"},
      {".", "", "invalid artifact file name: ."},
      {"..", "", "invalid artifact file name: .."},
      {"...", "", "invalid artifact file name: ..."},
  };
  for (const auto& c : cases) {
    auto result = sanitize_segment(c.value, "file name");
    // An empty `error` marks a case that must succeed, so `expected` is compared only there.
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.value << ": " << result.error();
      EXPECT_EQ(*result, c.expected) << c.value;
    } else {
      ASSERT_FALSE(result) << c.value;
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

// The noun changes while the rest of the message stays fixed.
TEST(SanitizeSegment, NamesTheCallersNounInErrors) {
  EXPECT_EQ(sanitize_segment("", "environment id").error(), "empty artifact environment id");
  EXPECT_EQ(sanitize_segment("..", "zip entry").error(), "invalid artifact zip entry: ..");
}

}  // namespace
}  // namespace halyx
