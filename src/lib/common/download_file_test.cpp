/*
 * Tests how downloads are named and saved, on real temporary folders. Name reduction is checked
 * alone first, then through full saves that compare the answered name, the file's contents and
 * whatever else lies in or beside the folder. Links and folders are planted under the wanted names
 * to show that a save passes over them, and one test does this with generated layouts. The last
 * tests pin the exact failure texts.
 */
#include "common/download_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "testing/app_data_folder.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;

// Names are listed without following links, and the set makes comparisons independent of the order
// in which the folder is read.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(DownloadFile, SuggestedNamesStayPlainFileNames) {
  // "../../.bashrc" loses its folders first and its leading dot after that. ".." has no separator,
  // but stripping its dots leaves nothing, so it falls back to "download".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"export.json", "export.json"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\x\\run report.md", "run report.md"},
      {"a\nb\x01.txt", "ab.txt"},
      {"..", "download"},
      {"", "download"},
  };
  for (const auto& [suggested, expected] : cases) EXPECT_EQ(download_file_name(suggested), expected) << suggested;
}

TEST(DownloadFile, EachSaveTakesTheFirstFreeNameAndAnswersIt) {
  const testing::TempFolder temp;
  const fs::path folder = temp.path() / "Downloads";
  const std::string name = "corvanthe-workspace-backup-2026-12-17.json";
  const std::vector<std::string> expected = {name, "corvanthe-workspace-backup-2026-12-17 (1).json",
                                             "corvanthe-workspace-backup-2026-12-17 (2).json"};
  // The folder does not exist yet; the first save makes it. The later saves find the plain name
  // taken and put the number between stem and extension.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto saved = save_download_file(folder, name, "backup " + std::to_string(i));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, expected[i]);
  }
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(testing::read_file(folder / expected[i]), "backup " + std::to_string(i)) << "nothing overwritten";
  struct stat info {};
  ASSERT_EQ(::stat((folder / name).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777 & ~0022u, 0644u & ~0022u);
}

TEST(DownloadFile, NamesFromThePageNeverLeaveTheFolder) {
  const testing::TempFolder temp;
  const fs::path folder = temp.path() / "Downloads";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../../escape.json", "escape.json"},
      {"/etc/report.md", "report.md"},
      {"sub\\dir\\x.txt", "x.txt"},
      {"..", "download"},
      {".hidden", "hidden"},
  };
  // The reduced names all differ, so no row gets a number because of an earlier one.
  for (const auto& [asked, written] : cases) {
    const auto saved = save_download_file(folder, asked, "x");
    ASSERT_TRUE(saved) << asked << ": " << saved.error();
    EXPECT_EQ(*saved, written) << asked;
  }
  // A file that climbed one level out would show up here beside the folder.
  EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"Downloads"});
  // An empty name is refused before it is reduced, unlike "..", which is reduced to nothing and
  // saved as "download".
  const auto empty = save_download_file(folder, "", "x");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "empty file name");
}

TEST(DownloadFile, ALinkOrFolderInTheWayIsPassedOverNeverFollowed) {
  const testing::TempFolder temp;
  const fs::path folder = temp.path() / "Downloads";
  // The first three candidates are taken by a link to a file, a folder and a dangling link.
  // Exclusive creation reports each as existing, so the save moves on to number 3.
  fs::create_directories(folder / "report (1).md");
  const fs::path target = temp.path() / "outside.txt";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, folder / "report.md");
  fs::create_symlink(temp.path() / "missing.txt", folder / "report (2).md");
  const auto saved = save_download_file(folder, "report.md", "new");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, "report (3).md");
  EXPECT_EQ(testing::read_file(target), "keep");
  // Creating through the dangling link would have made this file.
  EXPECT_FALSE(fs::exists(temp.path() / "missing.txt"));
  EXPECT_EQ(testing::read_file(folder / "report (3).md"), "new");
}

TEST(DownloadFile, GeneratedFoldersNeverLoseAFileAndEachAnswerIsANewFile) {
  // mt19937 yields the same sequence for a seed everywhere, so a failing layout can be repeated
  // from the seed in the trace.
  for (const unsigned seed : {1u, 7u, 42u, 2026u, 31337u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const testing::TempFolder temp;
    const fs::path folder = temp.path() / "Downloads";
    fs::create_directories(folder);
    const fs::path outside = temp.path() / "outside.txt";
    std::ofstream(outside) << "outside";
    // Some of the first names are taken: by a file, a folder, a link out or a dangling link.
    std::set<std::string> taken;
    for (int n = 0; n < 8; ++n) {
      // Follows the order in which the save tries names: the plain one, then (1), (2) and so on.
      const std::string name = n == 0 ? "r.json" : "r (" + std::to_string(n) + ").json";
      switch (random() % 5) {
        case 0: std::ofstream(folder / name) << "old " << name; break;
        case 1: fs::create_directories(folder / name); break;
        case 2: fs::create_symlink(outside, folder / name); break;
        case 3: fs::create_symlink(temp.path() / ("gone" + std::to_string(n)), folder / name); break;
        // Continues the outer loop, skipping the insert below, so this name stays free for a save
        // to use.
        default: continue;
      }
      taken.insert(name);
    }
    std::set<std::string> written;
    // Six saves first fill the gaps among the eight names and go on from "r (8).json" when those
    // run out.
    for (int i = 0; i < 6; ++i) {
      const auto saved = save_download_file(folder, "r.json", "new " + std::to_string(i));
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_FALSE(taken.contains(*saved)) << *saved;
      // insert reports false for a name already answered, which would mean that a save had
      // replaced an earlier one.
      EXPECT_TRUE(written.insert(*saved).second) << *saved;
      EXPECT_EQ(testing::read_file(folder / *saved), "new " + std::to_string(i));
    }
    EXPECT_EQ(testing::read_file(outside), "outside");
    for (const auto& name : taken) {
      // symlink_status keeps links out of this check: a link to outside.txt would otherwise pass
      // as a regular file, and its contents do not start with "old".
      if (fs::is_regular_file(fs::symlink_status(folder / name))) {
        EXPECT_EQ(testing::read_file(folder / name), "old " + name);
      }
    }
    for (int n = 0; n < 8; ++n) EXPECT_FALSE(fs::exists(temp.path() / ("gone" + std::to_string(n))));
  }
}

TEST(DownloadFile, AFolderThatCannotBeWrittenFailsWithTheReasonAndLeavesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const testing::TempFolder temp;
  const fs::path folder = temp.path() / "Downloads";
  fs::create_directories(folder);
  // Read and search without write: the folder still opens, and the failure comes from creating the
  // file in it.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const auto saved = save_download_file(folder, "export.json", "x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "save export.json in " + folder.string() + ": Permission denied");
  EXPECT_TRUE(names_in(folder).empty());
}

TEST(DownloadFile, ANameTooLongForTheFolderFailsWithTheReason) {
  const testing::TempFolder temp;
  // Over the usual limit of 255 bytes. Only a taken name makes the save try the next number, so
  // this error ends it at the first attempt.
  const std::string name(300, 'a');
  const auto saved = save_download_file(temp.path(), name, "x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "save " + name + " in " + temp.path().string() + ": File name too long");
  EXPECT_TRUE(names_in(temp.path()).empty());
}

TEST(DownloadFile, AFileWhereTheFolderShouldBeFails) {
  const testing::TempFolder temp;
  std::ofstream(temp.path() / "Downloads") << "a file";
  // Making the folder fails without being reported; the reason in the text comes from opening the
  // path as a folder.
  const auto saved = save_download_file(temp.path() / "Downloads", "export.json", "x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "save export.json in " + (temp.path() / "Downloads").string() + ": Not a directory");
}

}  // namespace
}  // namespace halyx
