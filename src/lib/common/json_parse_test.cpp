/*
 * Checks both refusals of the outside JSON parser, the depth limit at its exact edge, and that
 * accepted text gives the same value as a plain parse.
 */
#include "common/json_parse.h"

#include <gtest/gtest.h>

namespace halyx {
namespace {

std::string nested(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(ParseOutsideJson, RefusesNestingPastTheLimitWithoutBuildingIt) {
  // The outermost container opens at depth 0, so the 129th opens at depth 128 and is refused. An
  // object around 128 arrays reaches the same depth.
  const std::pair<std::string, std::string> refused[] = {
      {nested(k_json_depth_limit + 1), "message nested too deeply"},
      {nested(1'000'000), "message nested too deeply"},
      {R"({"a":)" + nested(k_json_depth_limit) + "}", "message nested too deeply"},
      {nested(1'000'000).substr(0, 1'000'000), "message nested too deeply"},
      {"{", "not JSON"},
      {"", "not JSON"},
  };
  for (const auto& [text, error] : refused) {
    const auto parsed = parse_outside_json(text);
    ASSERT_FALSE(parsed) << text.size();
    EXPECT_EQ(parsed.error(), error) << text.size();
  }
  // Here the 128 levels open at depths 0 to 127, just inside the limit.
  const auto deepest = parse_outside_json(nested(k_json_depth_limit));
  ASSERT_TRUE(deepest) << deepest.error();
  EXPECT_EQ(parse_outside_json(R"({"a":[1,{"b":null}]})").value(), Json::parse(R"({"a":[1,{"b":null}]})"));
}

}  // namespace
}  // namespace halyx
