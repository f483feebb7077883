/*
 * Runs the import scan on real files in a temporary folder that the fixture has made a root. The
 * tests cover pattern matching, the caps on count, size and depth, the handling of links and odd
 * inputs, and a folder that cannot be read. Expected counts follow from the built-in limits of
 * 2000 files and 8 levels, so changing those constants means reworking the numbers here. File
 * names are compared sorted, because the walk keeps whatever order the file system gives.
 */
#include "tailor/tailor_scan.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "testing/tailor_fixture.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;

class TailorScanTest : public testing::TailorTest {
 protected:
  // The user imported the test's folder; every scan below runs within it.
  void SetUp() override {
    TailorTest::SetUp();
    m_roots.add(m_temp);
  }
  ScanResult scan(const std::vector<std::string>& paths, const ScanOptions& options = {}) {
    auto result = scan_import_paths(paths, options, m_roots);
    EXPECT_TRUE(result) << result.error();
    // A failed scan is recorded as a test failure and yields an empty result, so the caller's
    // later checks still run without touching a missing value.
    return result ? std::move(*result) : ScanResult{};
  }
  static std::vector<std::string> names(const ScanResult& result) {
    std::vector<std::string> out;
    for (const auto& file : result.files) out.push_back(file.name);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Each row is matched as the only pattern. A star inside a pattern is an ordinary character, so
// "a*b" matches just that name, and a blank pattern matches nothing.
TEST(IgnorePatterns, Table) {
  struct Case {
    std::string name, pattern;
    bool matches;
  } cases[] = {
      {"setup.exe", "*.EXE", true},
      {"node_modules", "node_modules", true},
      {"node_modules2", "node_modules", false},
      {"tmp", "tmp*", true},
      {"tmp_1", "tmp*", true},
      {"atmp", "tmp*", false},
      {"anything", "*", true},
      {"x", "   ", false},
      {"a*b", "a*b", true},
      {"axb", "a*b", false},
      {"Build", " build ", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches_ignore_pattern(c.name, {c.pattern}), c.matches) << c.name << " ~ " << c.pattern;
}

TEST_F(TailorScanTest, CapsAndTruncation) {
  for (int i = 0; i < 2100; ++i) write(m_temp / "many" / fmt::format("{}.txt", i), "x");
  // Of 2100 files 2000 are listed and 100 skipped, well below the 2050 skips a walk tolerates, so
  // it runs to its end.
  auto result = scan({(m_temp / "many").string()});
  EXPECT_EQ(result.files.size(), 2000u);
  ASSERT_EQ(result.skipped.size(), 100u);
  EXPECT_EQ(result.skipped[0].reason, "over the 2000-file cap");
  EXPECT_TRUE(result.truncated);

  // The folder now holds 5000 files. The walk lists 2000, stops at skip 2051 and leaves the other
  // 949 unmentioned.
  for (int i = 2100; i < 5000; ++i) write(m_temp / "many" / fmt::format("{}.txt", i), "x");
  write(m_temp / "after" / "late.txt", "x");
  auto stopped = scan({(m_temp / "many").string(), (m_temp / "after").string()});
  EXPECT_EQ(stopped.files.size(), 2000u);
  EXPECT_EQ(stopped.skipped.size(), 2051u);
  EXPECT_EQ(stopped.directories, std::vector<std::string>{(m_temp / "many").string()});  // the next input never ran

  write(m_temp / "sizes" / "big.bin", std::string(600'000, 'x'));
  write(m_temp / "sizes" / "small.bin", "x");
  ScanOptions small;
  small.max_file_bytes = 500'000;
  // The single slot goes to small.bin in whichever order the two are read, because big.bin is
  // refused for its size before the count is looked at.
  small.max_files = 1;
  auto sized = scan({(m_temp / "sizes").string()}, small);
  ASSERT_EQ(sized.files.size(), 1u);
  ASSERT_EQ(sized.skipped.size(), 1u);
  // The message gives the cap in whole megabytes, so 500,000 bytes reads as 0.
  EXPECT_EQ(sized.skipped[0].to_json(),
            (Json{{"path", (m_temp / "sizes" / "big.bin").string()}, {"reason", "file exceeds 0 MB cap"}}));
}

TEST_F(TailorScanTest, DepthPatternsLinksAndInputs) {
  write(m_temp / "build" / "keep.md", "k");
  write(m_temp / "build" / "build" / "dropped.md", "d");
  write(m_temp / "build" / "setup.EXE", "e");
  // The walked folder is depth 0, so a file in its folder 7 levels down is at depth 8.
  write(m_temp / "build" / "1/2/3/4/5/6/7/deep8.txt", "x");
  // The folder "8" is itself at depth 8, so it is not opened and this file appears in neither
  // list.
  write(m_temp / "build" / "1/2/3/4/5/6/7/8/deep9.txt", "x");
  write(m_temp / "elsewhere" / "linked.txt", "l");
  // Were either link followed, linked.txt or file-link.txt would show up among the names below.
  fs::create_symlink(m_temp / "elsewhere", m_temp / "build" / "folder-link");
  fs::create_symlink(m_temp / "elsewhere" / "linked.txt", m_temp / "build" / "file-link.txt");
  write(m_temp / "single.exe", "s");
  ::mkfifo((m_temp / "pipe").c_str(), 0600);
  ScanOptions options;
  // The pattern "build" drops the inner folder but not the outer one, since an input folder is not
  // matched against the patterns.
  options.ignore = {"build", "*.exe"};
  auto result = scan({(m_temp / "build").string(), "   ", (m_temp / "missing").string(),
                      (m_temp / "single.exe").string(), (m_temp / "pipe").string()},
                     options);
  EXPECT_EQ(names(result), (std::vector<std::string>{"deep8.txt", "keep.md"}));
  std::vector<Json> skipped;
  for (const auto& entry : result.skipped) skipped.push_back(entry.to_json());
  // Skips come in input order. The blank input leaves none, nor do the links, the ignored entries
  // and the folder too deep to read.
  EXPECT_EQ(skipped, (std::vector<Json>{
                         {{"path", (m_temp / "missing").string()}, {"reason", "not found"}},
                         {{"path", (m_temp / "single.exe").string()}, {"reason", "ignored by pattern"}},
                         {{"path", (m_temp / "pipe").string()}, {"reason", "not a file or folder"}},
                     }));
  EXPECT_EQ(result.directories, std::vector<std::string>{(m_temp / "build").string()});
  const auto roots = m_roots.snapshot();
  EXPECT_TRUE(roots.contains((m_temp / "build").string()));
  EXPECT_FALSE(roots.contains((m_temp / "missing").string()));
  // Either of the two files may come first, so the expected extension depends on the name.
  const auto& file = result.files[0];
  EXPECT_EQ(file.ext, file.name == "keep.md" ? "md" : "txt");
  EXPECT_EQ(file.size_bytes, 1u);
  // A time in seconds would be far below this bound, so it checks that milliseconds are given.
  EXPECT_GT(file.modified_at, 1'600'000'000'000u);

  ScanOptions shallow;
  shallow.max_depth = 1;
  auto one_level = scan({(m_temp / "build").string()}, shallow);
  // No patterns are set here, so setup.EXE is listed, while the inner folders lie at the limit and
  // stay unread.
  EXPECT_EQ(names(one_level), (std::vector<std::string>{"keep.md", "setup.EXE"}));

  // At the smallest limit only the walked folder itself is within it: none of its entries is listed,
  // yet the folder is still a root and a scanned folder, and an input file is still listed.
  ScanOptions none;
  none.max_depth = 0;
  auto level_zero = scan({(m_temp / "build").string(), (m_temp / "elsewhere" / "linked.txt").string()}, none);
  EXPECT_EQ(names(level_zero), std::vector<std::string>{"linked.txt"});
  EXPECT_TRUE(level_zero.skipped.empty());
  EXPECT_EQ(level_zero.directories, std::vector<std::string>{(m_temp / "build").string()});
}

// The walk reports a folder it cannot read and goes on. Root reads every folder, so the scan runs
// in a child that gives up its privileges first.
TEST_F(TailorScanTest, UnreadableFolderIsReportedAndTheWalkGoesOn) {
  write(m_temp / "tree" / "a" / "before.txt", "x");
  write(m_temp / "tree" / "locked" / "hidden.txt", "x");
  write(m_temp / "tree" / "z" / "after.txt", "x");
  fs::permissions(m_temp, fs::perms::all);
  for (const char* sub : {"tree", "tree/a", "tree/z"}) fs::permissions(m_temp / sub, fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(m_temp / "tree"))
    fs::permissions(entry.path(), fs::perms::all);
  // Must follow the loop above, which opens up every entry, this folder included.
  fs::permissions(m_temp / "tree" / "locked", fs::perms::none);
  const pid_t child = ::fork();
  // The child leaves through _exit on every path, so it never returns into the test runner or the
  // fixture's cleanup. Its code tells the cause: 1 for a wrong result, 2 for privileges not given
  // up, 3 for a failed scan.
  if (child == 0) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
    TailorRoots roots;
    roots.add(m_temp);
    auto scanned = scan_import_paths({(m_temp / "tree").string()}, {}, roots);
    if (!scanned) ::_exit(3);
    const auto& result = *scanned;
    const bool reported = result.skipped.size() == 1 &&
                          result.skipped[0].path == (m_temp / "tree" / "locked").string() &&
                          result.skipped[0].reason.starts_with("unreadable: ");
    ::_exit(reported && result.files.size() == 2 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Restored before the assertions, as a failing ASSERT leaves the test at once and a locked
  // folder could hinder its removal.
  fs::permissions(m_temp / "tree" / "locked", fs::perms::owner_all);
  // The exit code means something only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace halyx
