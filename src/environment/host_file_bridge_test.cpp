/*
 * Checks the host file bridge against real files: which path and grant pairs pass, what reads and
 * writes answer, and what is left on disk after a refusal. The fixture makes a folder with one
 * known file and a link to that folder, so the same file can be named in two ways. Error texts are
 * compared in full, so a reworded message fails here. The test for NUL characters goes through the
 * bound commands; the others call the bridge functions directly.
 */
#include "environment/host_file_bridge.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "environment/environment_commands.h"
#include "testing/app_data_folder.h"
#include "testing/command_caller.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;
using testing::CommandCaller;

class HostFileBridgeTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    m_home = m_temp / "home";
    write(m_home / "report.txt", "old contents");
    fs::create_directory_symlink(m_home, m_temp / "home-link");
  }
  fs::path m_home;
};

// An empty error in a row means the pair passes. The two dots in "a..b.txt" are refused although
// they sit inside a name, and "report.txt" is refused as relative even though path and grant are
// the same text.
TEST_F(HostFileBridgeTest, GrantCheck) {
  const std::string file = (m_home / "report.txt").string();
  const std::string through_link = (m_temp / "home-link" / "report.txt").string();
  const std::string new_file = (m_home / "new.txt").string();
  struct Case {
    std::string path, grant, error;
  } cases[] = {
      {file, file, ""},
      {" " + file + " ", file, ""},
      {through_link, file, ""},                  // canonical paths compared
      {new_file, new_file + "/", ""},            // not there yet: the normalised texts compared
      {(m_home / "New.txt").string(), new_file,  // case matters on this file system
       "environment_bridge_denied: " + (m_home / "New.txt").string() + " is not the granted resource (" + new_file +
           ")"},
      {(m_home / "other.txt").string(), file,
       "environment_bridge_denied: " + (m_home / "other.txt").string() + " is not the granted resource (" + file + ")"},
      {"  ", file, "empty host path"},
      {file, "", "empty host path"},
      {(m_home / "a..b.txt").string(), file, "refusing host path with traversal: " + (m_home / "a..b.txt").string()},
      {file, (m_home / ".." / "home" / "report.txt").string(),
       "refusing host path with traversal: " + (m_home / ".." / "home" / "report.txt").string()},
      {"report.txt", "report.txt", "refusing relative host path: report.txt"},
  };
  for (const auto& c : cases) {
    auto checked = check_bridge_grant(c.path, c.grant);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.path << " / " << c.grant;
  }
}

TEST_F(HostFileBridgeTest, ReadAndWriteTheGrantedFile) {
  const std::string file = (m_home / "report.txt").string();
  const std::string through_link = (m_temp / "home-link" / "report.txt").string();
  auto read = bridge_read_host_file(through_link, file, std::nullopt);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text, "old contents");
  // The reply repeats the path as asked, not the file the link resolves to.
  EXPECT_EQ(read->path, through_link);

  ::chmod(file.c_str(), 0640);
  // The mode was set to 0640 beforehand, so a rewrite that replaced the file with default
  // permissions would show in the check below.
  auto written = bridge_write_host_file(through_link, file, "new contents");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, through_link);
  // The local variable read hides the fixture's helper, hence this->.
  EXPECT_EQ(this->read(m_home / "report.txt"), "new contents");
  EXPECT_TRUE(fs::is_symlink(m_temp / "home-link"));  // the link stays a link
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  auto denied = bridge_write_host_file((m_home / "other.txt").string(), file, "x");
  ASSERT_FALSE(denied);
  EXPECT_FALSE(fs::exists(m_home / "other.txt"));

  // Path and grant are equal here, so the grant passes and the missing parent is what refuses the
  // write; the folder is not made.
  const std::string missing_parent = (m_home / "nope" / "x.txt").string();
  auto parent = bridge_write_host_file(missing_parent, missing_parent, "x");
  ASSERT_FALSE(parent);
  EXPECT_EQ(parent.error(), "environment_bridge_denied: parent folder does not exist: " + (m_home / "nope").string());
  EXPECT_FALSE(fs::exists(m_home / "nope"));

  auto folder = bridge_read_host_file(m_home.string(), m_home.string(), std::nullopt);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "environment_bridge_denied: " + m_home.string() + " is not a file");
}

TEST_F(HostFileBridgeTest, NotARegularFileAndNulPaths) {
  const std::string fifo = (m_home / "pipe").string();
  // Opening a FIFO for writing normally waits for a reader, and there is none, so a bridge that
  // simply opened it would hang this test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto to_fifo = bridge_write_host_file(fifo, fifo, "x");
  ASSERT_FALSE(to_fifo);
  EXPECT_EQ(to_fifo.error(), "write " + fifo + ": not a regular file");
  auto to_folder = bridge_write_host_file(m_home.string(), m_home.string(), "x");
  ASSERT_FALSE(to_folder);
  EXPECT_EQ(to_folder.error(), "write " + m_home.string() + ": not a regular file");

  // The system would open the text up to the NUL: the granted file, under another name.
  const std::string file = (m_home / "report.txt").string();
  // The length is given because a string built from the bare literal would end at the leading NUL:
  // 5 is the NUL plus four letters.
  const std::string nul_path = file + std::string("\0junk", 5);
  const std::string refused = "refusing a path holding a NUL character: " + file + "\\0junk";
  CommandCaller commands(bind_environment_commands);
  struct Case {
    std::string command;
    Json args;
  } cases[] = {
      {"bridge_read_host_file", {{"path", nul_path}, {"grantResourceId", file}}},
      {"bridge_read_host_file", {{"path", file}, {"grantResourceId", nul_path}}},
      {"bridge_write_host_file", {{"path", nul_path}, {"grantResourceId", file}, {"contents", "y"}}},
  };
  for (const auto& c : cases) {
    auto reply = commands.call(c.command, c.args);
    ASSERT_FALSE(reply) << c.command;
    EXPECT_EQ(reply.error(), refused) << c.command;
  }
  // The third case would have put "y" here had the path been cut at the NUL.
  EXPECT_EQ(read(m_home / "report.txt"), "old contents");
}

TEST_F(HostFileBridgeTest, CapsAndHardLinks) {
  const std::string file = (m_home / "report.txt").string();
  // 8 * 1024 * 1024 is 8,388,608, the largest write accepted; one byte more is refused below.
  auto exact = bridge_write_host_file(file, file, std::string(8'388'608, 'a'));
  EXPECT_TRUE(exact);
  // Over the cap is refused before the grant is looked at.
  auto over = bridge_write_host_file("relative", "other", std::string(8'388'609, 'a'));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "environment_bridge_denied: write exceeds the 8 MB bridge cap");

  // Made by the fixture's helper, since the bridge would refuse a write of this size.
  write(m_home / "ten.bin", std::string(10 * 1024 * 1024, 'z'));
  // The limit asked for is lowered to the cap: text stops at 8,388,608 bytes while bytes still
  // reports the full 10,485,760.
  auto capped = bridge_read_host_file((m_home / "ten.bin").string(), (m_home / "ten.bin").string(), 20'000'000);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->bytes, 10u * 1024 * 1024);
  EXPECT_TRUE(capped->truncated);
  EXPECT_EQ(capped->text.size(), 8'388'608u);

  // A file with a second hard link is rewritten in place, so both names still show the same file.
  ASSERT_EQ(::link(file.c_str(), (m_home / "alias.txt").c_str()), 0);
  ASSERT_TRUE(bridge_write_host_file(file, file, "shared"));
  EXPECT_EQ(read(m_home / "alias.txt"), "shared");
}

TEST_F(HostFileBridgeTest, AFailedWriteLeavesTheOldFileWhole) {
  const std::string file = (m_home / "report.txt").string();
  ASSERT_TRUE(bridge_write_host_file(file, file, "whole old file"));
  // A file-size limit makes the write of the new contents fail part way (as a full disk would).
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit fails with an error; the signal's default action
  // would end the test process.
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit drops, so the old value can be set again without privileges. The new text
  // has 28 bytes, of which at most 4 fit.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = bridge_write_host_file(file, file, "new contents that do not fit");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, SIG_DFL);
  // Checked only after the limit and the signal are restored, because a failed ASSERT returns at
  // once and would leave both changed.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "write " + file + ": File too large");
  EXPECT_EQ(read(m_home / "report.txt"), "whole old file");
  for (const auto& entry : fs::directory_iterator(m_home))  // no temporary file left behind
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace halyx
