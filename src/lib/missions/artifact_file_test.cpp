#include "missions/artifact_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <string>
#include <vector>

#include "missions/missions_commands.h"
#include "testing/app_data_folder.h"
#include "testing/command_caller.h"
#include "testing/link_swap_race.h"

namespace halyx {
namespace {

namespace fs = std::filesystem;

class ArtifactFileTest : public testing::AppDataTest {
 protected:
  CallOutcome save(const std::string& plan, const std::string& name, const std::string& contents = "text") {
    return m_caller.call("save_artifact_file", {{"planId", plan}, {"fileName", name}, {"contents", contents}});
  }
  static std::string error_of(const CallOutcome& outcome) { return outcome ? "(succeeded)" : outcome.error(); }
  fs::path artifacts() const { return m_data / "artifacts"; }
  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
  }

  testing::CommandCaller m_caller{bind_missions_commands};
};

TEST_F(ArtifactFileTest, WritesIntoThePlansOwnPrivateFolderAndAnswersThePath) {
  const auto saved = save("plan_1712345678901", "research_notes.md", "# Notes\n");
  ASSERT_TRUE(saved) << saved.error();
  const fs::path file = artifacts() / "plan_1712345678901" / "research_notes.md";
  EXPECT_EQ(saved->json(), file.string());
  EXPECT_EQ(read(file), "# Notes\n");
  EXPECT_EQ(mode_of(file), 0600u);
  for (const auto& folder : {artifacts(), artifacts() / "plan_1712345678901"}) EXPECT_EQ(mode_of(folder), 0700u);
}

TEST_F(ArtifactFileTest, ASecondSaveReplacesTheFile) {
  ASSERT_TRUE(save("p", "summary.txt", "first run, longer text"));
  const auto again = save("p", "summary.txt", "second");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read(artifacts() / "p" / "summary.txt"), "second");
  EXPECT_EQ(std::distance(fs::directory_iterator(artifacts() / "p"), fs::directory_iterator()), 1);
}

TEST_F(ArtifactFileTest, SegmentsAreSanitisedAndStayInsideThePlanFolder) {
  struct Case {
    std::string plan, name;
    fs::path written;
  };
  const std::vector<Case> cases = {
      {"p", "../secret.txt", artifacts() / "p" / ".._secret.txt"},
      {"../up", "a.txt", artifacts() / ".._up" / "a.txt"},
      {"plan 1", "caf\xc3\xa9 notes.md", artifacts() / "plan_1" / "caf__notes.md"},
      {"p", "/etc/passwd", artifacts() / "p" / "_etc_passwd"},
  };
  for (const auto& c : cases) {
    const auto saved = save(c.plan, c.name);
    ASSERT_TRUE(saved) << c.name << ": " << saved.error();
    EXPECT_EQ(saved->json(), c.written.string());
    EXPECT_EQ(read(c.written), "text");
  }
  EXPECT_FALSE(fs::exists(m_temp / "data" / "secret.txt"));
  EXPECT_FALSE(fs::exists(m_data / "up"));
}

TEST_F(ArtifactFileTest, EmptyAndDotOnlySegmentsAreRefusedBeforeAnythingIsCreated) {
  struct Case {
    std::string plan, name, error;
  };
  const std::vector<Case> cases = {
      {"", "a.txt", "empty artifact plan id"},         {"..", "a.txt", "invalid artifact plan id: .."},
      {".", "a.txt", "invalid artifact plan id: ."},   {"p", "", "empty artifact file name"},
      {"p", "...", "invalid artifact file name: ..."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(save(c.plan, c.name)), c.error) << c.plan << " / " << c.name;
  EXPECT_FALSE(fs::exists(artifacts()));
}

TEST_F(ArtifactFileTest, ANonTextArgumentFailsBeforeTheBody) {
  const auto outcome = m_caller.call("save_artifact_file", {{"planId", "p"}, {"fileName", "a.txt"}, {"contents", 3}});
  EXPECT_FALSE(outcome);
  EXPECT_FALSE(fs::exists(artifacts()));
}

TEST_F(ArtifactFileTest, DataFolderCreateAndWriteErrorsNameWhatFailed) {
  // The data folder below a regular file cannot be made.
  write(m_temp / "plain", "x");
  ::setenv("XDG_DATA_HOME", (m_temp / "plain").c_str(), 1);
  EXPECT_EQ(error_of(save("p", "a.txt")), "app data dir: Not a directory");
  ::setenv("XDG_DATA_HOME", (m_temp / "data").c_str(), 1);

  // A file where the plan's folder belongs.
  write(artifacts() / "blocked", "not a folder");
  EXPECT_EQ(error_of(save("blocked", "a.txt")), "create " + (artifacts() / "blocked").string() + ": Not a directory");

  // A folder where the file belongs: the write fails and what was there stays.
  fs::create_directories(artifacts() / "p" / "taken.txt");
  write(artifacts() / "p" / "taken.txt" / "inside", "kept");
  EXPECT_EQ(error_of(save("p", "taken.txt")),
            "write " + (artifacts() / "p" / "taken.txt").string() + ": Is a directory");
  EXPECT_EQ(read(artifacts() / "p" / "taken.txt" / "inside"), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(artifacts() / "p"), fs::directory_iterator()), 1);  // no temp left
}

TEST_F(ArtifactFileTest, AWriteThatFailsMidwayKeepsTheOldFile) {
  ASSERT_TRUE(save("p", "summary.txt", "old"));
  // A file size limit below the new text makes the write itself fail, after the file was opened.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto outcome = save("p", "summary.txt", "a much longer new text");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error_of(outcome), "write " + (artifacts() / "p" / "summary.txt").string() + ": File too large");
  EXPECT_EQ(read(artifacts() / "p" / "summary.txt"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(artifacts() / "p"), fs::directory_iterator()), 1);
}

TEST_F(ArtifactFileTest, APlantedLinkForThePlanFolderIsNotFollowed) {
  const fs::path outside = m_temp / "outside";
  fs::create_directories(outside);
  fs::create_directories(artifacts());
  fs::create_directory_symlink(outside, artifacts() / "linked");
  EXPECT_EQ(error_of(save("linked", "a.txt")),
            "create " + (artifacts() / "linked").string() + ": refusing to follow a link");
  EXPECT_TRUE(fs::is_empty(outside));
}

// The plan folder is checked and then written through: a link swapped in for it while saves run
// either stops a save at the walk or changes nothing, and no file lands outside.
TEST_F(ArtifactFileTest, ALinkSwappedInForThePlanFolderWhileSavingLeadsNoFileOutside) {
  ASSERT_TRUE(save("plan", "first.txt"));
  const auto count = testing::race_link_swap(artifacts() / "plan", m_temp / "outside", [&](int n) {
    return save("plan", "f" + std::to_string(n) + ".txt").has_value();
  });
  EXPECT_EQ(count.outside, 0);
  EXPECT_GT(count.saved, 0);
  EXPECT_GT(count.refused, 0);
  EXPECT_GT(count.swaps, 0);
  RecordProperty("outside", count.outside);
  RecordProperty("saved", count.saved);
  RecordProperty("refused", count.refused);
}

}  // namespace
}  // namespace halyx
