/*
 * Pins the exact phrase for each kind of JSON value, including the fallback name for kinds that
 * plain JSON text cannot hold.
 */
#include "common/json_describe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace halyx {
namespace {

TEST(DescribeJsonValue, NamesEachKindAsDecoderMessagesDo) {
  const std::pair<Json, std::string> cases[] = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json(false), "boolean `false`"},
      {Json("x"), "string \"x\""},
      {Json("a\"b"), "string \"a\\\"b\""},
      {Json(std::int64_t{-1}), "integer `-1`"},
      {Json(std::uint64_t{18446744073709551615u}), "integer `18446744073709551615`"},
      {Json(1.5), "floating point `1.5`"},
      {Json::array({1, 2}), "sequence"},
      {Json::object({{"a", 1}}), "map"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(describe_json_value(value), expected) << value.dump();
    // Passing "null" as the fallback must change nothing here, which shows that these kinds are
    // matched before the default case.
    EXPECT_EQ(describe_json_value(value, "null"), expected) << value.dump();
  }
}

TEST(DescribeJsonValue, OtherKindsTakeTheGivenName) {
  const Json binary = Json::binary({1, 2, 3});
  // A discarded value is what the parser returns for bad input when exceptions are off.
  const Json discarded(Json::value_t::discarded);
  EXPECT_EQ(describe_json_value(binary), "value");
  EXPECT_EQ(describe_json_value(discarded), "value");
  EXPECT_EQ(describe_json_value(binary, "null"), "null");
  EXPECT_EQ(describe_json_value(discarded, "null"), "null");
}

}  // namespace
}  // namespace halyx
