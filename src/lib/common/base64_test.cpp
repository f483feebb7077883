/*
 * Checks encoding and decoding against known pairs and that malformed text is refused.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace halyx {
namespace {

TEST(Base64, RoundTripsEveryTailLength) {
  // Lengths 0, 1, 2, 3 and 6 cover empty input, both padded tails and whole groups.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : cases) {
    const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64_encode(bytes), encoded);
    auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(Base64, RefusesForeignCharacters) {
  EXPECT_FALSE(base64_decode("Zm9v!"));
  // Fails on its length, not on its character.
  EXPECT_FALSE(base64_decode("Z"));
}

}  // namespace
}  // namespace halyx
