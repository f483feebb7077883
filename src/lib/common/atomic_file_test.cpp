#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/app_data_folder.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

TEST(AtomicFile, AWriteKilledMidwayLeavesTheOldFile) {
  TempFolder temp;
  const fs::path file = temp.path() / "settings.json";
  const std::string old_text = "{\n  \"a\": 1\n}\n";
  ASSERT_TRUE(write_file_atomically(file, old_text).has_value());
  const std::string new_text = "{\n  \"a\": \"" + std::string(1 << 20, 'x') + "\"\n}\n";

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)write_file_atomically(file, new_text, 0600, [&] {
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();  // killed here, half written
    });
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(read_file(file), old_text);

  ASSERT_TRUE(write_file_atomically(file, new_text).has_value());
  EXPECT_EQ(read_file(file), new_text);
}

TEST(AtomicFile, GivesTheModeAskedForOrTheDefaultOfANewFileAndLeavesNoTemporary) {
  TempFolder temp;
  const mode_t umask_before = ::umask(027);
  struct Case {
    std::optional<unsigned> mode;
    unsigned expected;
  };
  for (const auto& c : {Case{0600, 0600}, Case{0755, 0755}, Case{std::nullopt, 0640}}) {
    const fs::path file = temp.path() / "f.txt";
    ASSERT_TRUE(write_file_atomically(file, "text", c.mode).has_value());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
  }
  ::umask(umask_before);
  const auto missing = write_file_atomically(temp.path() / "no-folder" / "f.txt", "text");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");
  for (const auto& entry : fs::directory_iterator(temp.path()))
    EXPECT_EQ(entry.path().filename().string().find(k_atomic_temp_mark), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace halyx
