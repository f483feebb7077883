/*
 * Checks the length, alphabet and freshness of generated keys.
 */
#include "framework/invoke_key.h"

#include <gtest/gtest.h>

#include <set>

namespace halyx {
namespace {

TEST(InvokeKey, IsTwentyZ85CharactersAndFreshEachTime) {
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> keys;
  for (int i = 0; i < 2; ++i) {
    auto key = generate_invoke_key();
    // Ends the test before a failed result is dereferenced.
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 20u);
    EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos);
    keys.insert(*key);
  }
  // Two equal keys would collapse into one set entry.
  EXPECT_EQ(keys.size(), 2u);
}

}  // namespace
}  // namespace halyx
