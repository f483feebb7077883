/*
 * Checks the purely lexical test with paths that need not exist, covering equal paths, trailing
 * separators on either side and names sharing a prefix.
 */
#include "common/path_containment.h"

#include <gtest/gtest.h>

namespace halyx {
namespace {

TEST(PathContainment, ComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* root;
    bool inside;
  };
  // "/data/docs/../etc" normalises to "/data/etc", so it falls outside despite its prefix.
  const Case cases[] = {
      {"/data/docs/a.txt", "/data/docs", true},  {"/data/docs", "/data/docs", true},
      {"/data/docs/", "/data/docs", true},       {"/data/docs2/a.txt", "/data/docs", false},
      {"/data/doc", "/data/docs", false},        {"/data/docs/../etc", "/data/docs", false},
      {"/data/docs/a.txt", "/data/docs/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_within(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

}  // namespace
}  // namespace halyx
