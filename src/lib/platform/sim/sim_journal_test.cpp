/*
 * Checks that the journal drops its oldest entries without renumbering the rest, and that the
 * default platform is bounded while a plainly constructed one is not.
 */
#include "platform/sim/sim_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"

namespace halyx::platform::sim {
namespace {

std::vector<std::string> entries(const SimJournal& journal) {
  return {journal.begin(), journal.end()};
}

TEST(SimJournal, ALimitKeepsTheNewestEntriesAndTheirNumbers) {
  SimJournal journal(3);
  for (const char* entry : {"a", "b", "c", "d", "e"}) journal.add(entry);
  EXPECT_EQ(entries(journal), (std::vector<std::string>{"c", "d", "e"}));
  // Five additions less three kept entries gives 2, so at(3) reads index 1, "d".
  EXPECT_EQ(journal.first(), 2u);
  EXPECT_EQ(journal.next(), 5u);
  EXPECT_EQ(journal.at(3), "d");
  journal.set_limit(1);
  EXPECT_EQ(entries(journal), (std::vector<std::string>{"e"}));
  EXPECT_EQ(journal.first(), 4u);
  journal.set_limit(std::nullopt);
  for (int i = 0; i < 100; ++i) journal.add("x");
  // The "e" that survived the limit of 1 plus 100 additions; numbering continues from 5 to 105.
  EXPECT_EQ(journal.size(), 101u);
  EXPECT_EQ(journal.next(), 105u);
}

TEST(SimJournal, TheAppsJournalIsBoundedAndTestsKeepEverything) {
  EXPECT_EQ(make_default_platform()->journal().limit(), k_default_journal_limit);
  EXPECT_FALSE(SimPlatform().journal().limit().has_value());
}

}  // namespace
}  // namespace halyx::platform::sim
