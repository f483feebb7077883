#include "common/utf8_text.h"

#include <gtest/gtest.h>

namespace halyx {
namespace {

TEST(Utf8Text, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string_view bytes, text;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},  // cut at the end
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},                                                     // valid prefix and lead: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.text) << testing::PrintToString(std::string(c.bytes));
}

}  // namespace
}  // namespace halyx
