/*
 * Checks token parsing, text segmentation and URL repair with tables of inputs and expected
 * results. The functions are called directly, without a simulated desktop or any input being sent.
 * Failure messages carry the input, so a broken row can be found in its table.
 */
#include "desktop/key_input.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "platform/input.h"

namespace halyx::desktop {
namespace {

namespace vk = platform::vk;

// Covers aliases, mixed case, surrounding blanks and both ends of the function key range. "A" and
// "a" must give different keys, although names ignore case.
TEST(KeyTokens, NamesAndSingleCharacters) {
  const std::pair<const char*, Key> cases[] = {
      {"ctrl", Key::virtual_key_of(vk::k_control)},
      {" Control ", Key::virtual_key_of(vk::k_control)},
      {"ALT", Key::virtual_key_of(vk::k_menu)},
      {"Shift", Key::virtual_key_of(vk::k_shift)},
      {"super", Key::virtual_key_of(vk::k_lwin)},
      {"command", Key::virtual_key_of(vk::k_lwin)},
      {"Return", Key::virtual_key_of(vk::k_return)},
      {"esc", Key::virtual_key_of(vk::k_escape)},
      {"del", Key::virtual_key_of(vk::k_delete)},
      {"backspace", Key::virtual_key_of(vk::k_back)},
      {"space", Key::character_of(u' ')},
      {"plus", Key::character_of(u'+')},
      {"+", Key::character_of(u'+')},
      {"minus", Key::character_of(u'-')},
      {"PageDown", Key::virtual_key_of(vk::k_next)},
      {"home", Key::virtual_key_of(vk::k_home)},
      {"f1", Key::virtual_key_of(vk::k_f1)},
      {"F12", Key::virtual_key_of(vk::k_f1 + 11)},
      {"A", Key::character_of(u'A')},
      {"a", Key::character_of(u'a')},
      {"é", Key::character_of(u'é')},
  };
  for (const auto& [token, key] : cases) {
    auto parsed = parse_key_token(token);
    // Stops the test before a failed result is dereferenced; the remaining rows are then not run.
    ASSERT_TRUE(parsed) << token << ": " << parsed.error();
    EXPECT_EQ(*parsed, key) << token;
  }
}

// "f13" lies just past the generated function keys, and "ab" is too long for a single character. "
// Insert " shows that the message quotes the token trimmed but in its original case.
TEST(KeyTokens, EmptyAndUnknownTokensFail) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty key token"},
      {"  ", "empty key token"},
      {"f13", "unknown key token: f13"},
      {" Insert ", "unknown key token: Insert"},
      {"numpad1", "unknown key token: numpad1"},
      {"ab", "unknown key token: ab"},
  };
  for (const auto& [token, message] : cases) {
    auto parsed = parse_key_token(token);
    ASSERT_FALSE(parsed) << token;
    EXPECT_EQ(parsed.error(), message);
  }
}

// Segments are compared in full, so a text run must also carry a default Key, written {} here.
// "\n\r" gives two Enters because only a CR followed by LF is merged.
TEST(TextSegmentation, TabsAndLineBreaksBecomeKeys) {
  const Key enter = Key::virtual_key_of(vk::k_return), tab = Key::virtual_key_of(vk::k_tab);
  struct Case {
    const char* text;
    std::vector<TextSegment> segments;
  };
  const Case cases[] = {
      {"a\r\nb\n\tc", {{"a", {}}, {"", enter}, {"b", {}}, {"", enter}, {"", tab}, {"c", {}}}},
      {"", {}},
      {"\r\r\n", {{"", enter}, {"", enter}}},
      {"\n\r", {{"", enter}, {"", enter}}},
      {"plain text ünï", {{"plain text ünï", {}}}},
      {"x\t", {{"x", {}}, {"", tab}}},
  };
  // Dumping the input as JSON shows tabs and line breaks as escapes in the failure message.
  for (const auto& c : cases) EXPECT_EQ(segment_text(c.text), c.segments) << halyx::Json(c.text).dump();
}

// Besides the two repaired schemes, the rows pin what must stay as it is: a complete URL apart
// from trimming, a bare host, and another scheme that lacks its colon.
TEST(UrlRepair, RestoresAMissingColonOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"https//example.com", "https://example.com"},
      {"HTTPS//Example.com/A", "https://Example.com/A"},
      {"http//x.org", "http://x.org"},
      {"  https://ok.example  ", "https://ok.example"},
      {"example.com", "example.com"},
      {"ftp//host", "ftp//host"},
      {"hTtP//mixed", "http://mixed"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(repair_url(in), out) << in;
}

}  // namespace
}  // namespace halyx::desktop
