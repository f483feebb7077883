/*
 * Checks the encoder against the reference bytes that spell "HelloWorld", and checks that three
 * bytes give an error instead of padded text.
 */
#include "common/z85.h"

#include <gtest/gtest.h>

namespace halyx {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
  const std::uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  auto text = z85_encode(bytes);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "HelloWorld");
}

TEST(Z85, RefusesALengthThatIsNotAMultipleOfFour) {
  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_FALSE(z85_encode(bytes));
}

}  // namespace
}  // namespace halyx
