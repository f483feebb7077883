/*
 * Tests the atomic writer in a real temporary folder, judging both the result it returns and what
 * is left on disk. The helpers open the folder as a descriptor, list entries that carry the
 * temporary mark, and set an entry's time back so that a leftover looks old without waiting. Each
 * test writes through the descriptor and then looks at the outcome by path. The cases cover a
 * writer killed halfway, file modes, refused names, name lengths, stale leftovers and links at the
 * target.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/file_descriptor.h"
#include "common/utf8_text.h"
#include "testing/app_data_folder.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

FileDescriptor open_folder(const fs::path& path) {
  return FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Looks for the mark anywhere in the name, which is looser than is_atomic_temporary_name, so a
// leftover with an otherwise malformed name is still noticed.
std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().native().find(k_atomic_temp_mark) != std::string::npos)
      found.push_back(entry.path().filename());
  return found;
}

// Sets the time of the entry itself (a link's own time, not its target's).
void age(const fs::path& path, std::chrono::seconds by) {
  const auto then = std::chrono::system_clock::now() - by;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(then.time_since_epoch()).count();
  // The first entry is the access time and the second the modification time; the second is what
  // the stale check goes by.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(AtomicFile, AWriteKilledMidwayLeavesTheOldFile) {
  TempFolder temp;
  const auto folder = open_folder(temp.path());
  const fs::path file = temp.path() / "settings.json";
  const std::string old_text = "{\n  \"a\": 1\n}\n";
  ASSERT_TRUE(write_file_atomically(folder.get(), "settings.json", old_text).has_value());
  // Slightly over 1 MiB (1 << 20 is 1,048,576), so a torn write would differ plainly from the
  // short old text.
  const std::string new_text = "{\n  \"a\": \"" + std::string(1 << 20, 'x') + "\"\n}\n";

  // The child sends one byte through this pipe once it is halfway. Killing it without waiting for
  // that byte could hit it before its temporary exists, and the count of one below would fail.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // If the write returns in the child, _exit ends it there, so the child never runs the rest of
  // the test, the destructors of the parent's objects or the exit handlers.
  if (child == 0) {
    (void)write_file_atomically(folder.get(), "settings.json", new_text, {.midway = [&] {
                                  (void)!::write(ready[1], "x", 1);
                                  // pause returns after a signal handler has run, so the loop is
                                  // what keeps the child from going on to the flush and the
                                  // rename.
                                  for (;;) ::pause();  // killed here, half written
                                }});
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(child, SIGKILL);
  // kill only sends the signal. Waiting for the child makes sure it is gone before the folder is
  // examined, and reaps it.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(read_file(file), old_text);
  // SIGKILL lets no cleanup run, so the half-written temporary stays. The first write's temporary
  // was renamed over the target and does not count here.
  const auto left = temporaries_in(temp.path());  // what the killed writer left
  ASSERT_EQ(left.size(), 1u);

  // The next write leaves a temporary that may still be a live writer's; one over an hour old goes.
  ASSERT_TRUE(write_file_atomically(folder.get(), "settings.json", new_text).has_value());
  EXPECT_EQ(read_file(file), new_text);
  EXPECT_EQ(temporaries_in(temp.path()), left);
  // 3600 + 60 seconds: a minute past the limit, so the result does not hang on the exact boundary.
  age(temp.path() / left[0], k_stale_temporary_age + std::chrono::seconds(60));
  ASSERT_TRUE(write_file_atomically(folder.get(), "settings.json", old_text).has_value());
  EXPECT_TRUE(temporaries_in(temp.path()).empty());
}

TEST(AtomicFile, GivesTheModeAskedForOrTheDefaultOfANewFileAndLeavesNoTemporary) {
  TempFolder temp;
  const auto folder = open_folder(temp.path());
  // With this umask a new file gets 0666 & ~027 = 0640, the value expected for nullopt. An
  // explicit 0755 would shrink to 0750 if the umask were applied to it, so that row shows the mode
  // is set exactly. The umask belongs to the whole process, hence the restore below.
  const mode_t umask_before = ::umask(027);
  struct Case {
    std::optional<unsigned> mode;
    unsigned expected;
  };
  // All three rows write the same name, so the last one replaces a 0755 file and must still end at
  // 0640: the old file's mode is not carried over.
  for (const auto& c : {Case{0600, 0600}, Case{0755, 0755}, Case{std::nullopt, 0640}}) {
    ASSERT_TRUE(write_file_atomically(folder.get(), "f.txt", "text", {.mode = c.mode}).has_value());
    struct stat info {};
    ASSERT_EQ(::stat((temp.path() / "f.txt").c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, c.expected);
  }
  ::umask(umask_before);
  // None of these is one plain component, so each must be refused with the text of EINVAL.
  for (const std::string name : {"", ".", "..", "a/b"}) {
    const auto refused = write_file_atomically(folder.get(), name, "text");
    ASSERT_FALSE(refused.has_value()) << name;
    EXPECT_EQ(refused.error(), "Invalid argument") << name;
  }
  // A file cannot be renamed over a folder, so this write fails; the check after it shows that the
  // failure leaves no temporary behind.
  fs::create_directory(temp.path() / "folder");
  const auto onto_folder = write_file_atomically(folder.get(), "folder", "text");
  ASSERT_FALSE(onto_folder.has_value());
  EXPECT_EQ(onto_folder.error(), "Is a directory");
  EXPECT_TRUE(temporaries_in(temp.path()).empty());
}

// The temporary's name is never longer than the longest legal name, so every legal name saves;
// the cut keeps whole UTF-8 characters.
TEST(AtomicFile, NamesUpToTheLongestLegalNameSave) {
  TempFolder temp;
  const auto folder = open_folder(temp.path());
  const std::string e_acute = "\xC3\xA9";
  // The dot, the five-character mark and the six letters take 12 bytes, which leaves 255 - 12 =
  // 243 for the name: 243 bytes fit whole and 244 is the first length that is cut. In the row with
  // 242 letters before the accent, a cut at 243 would split the two-byte character, so only 242
  // bytes can stay.
  struct Case {
    std::string name;
    std::string error;  // empty: saves
  } cases[] = {
      {"a", ""},
      {std::string(243, 'a'), ""},
      {std::string(244, 'b'), ""},
      {std::string(250, 'c'), ""},
      {std::string(255, 'd'), ""},
      {std::string(242, 'e') + e_acute + std::string(11, 'e'), ""},  // a character across the cut
      {"f" +
           [&] {
             std::string text;
             for (int i = 0; i < 127; ++i) text += e_acute;
             return text;
           }(),
       ""},  // 255 bytes of two-byte characters
      {std::string(256, 'g'), "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    // Checked for the 256-byte name as well: its temporary is still legal, and the expected
    // failure is about the target's own length.
    const std::string temporary = atomic_temporary_name(c.name, "AbC123");
    EXPECT_LE(temporary.size(), 255u);
    EXPECT_TRUE(is_atomic_temporary_name(temporary));
    // Unchanged by lossy_utf8 means that the cut left no half character at the end.
    EXPECT_EQ(lossy_utf8(temporary), temporary);
    const auto written = write_file_atomically(folder.get(), c.name, "text " + c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(written.has_value()) << written.error();
      EXPECT_EQ(read_file(temp.path() / c.name), "text " + c.name);
    } else {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error(), c.error);
    }
  }
  EXPECT_TRUE(temporaries_in(temp.path()).empty());
}

// Before it writes in a folder the writer removes its own temporaries that a killed writer left:
// regular files of its pattern untouched for over an hour. Links, folders, fresh temporaries and
// other names stay.
TEST(AtomicFile, AWriteRemovesOnlyItsOwnStaleTemporaries) {
  TempFolder temp;
  const fs::path outside = temp.path() / "outside.txt";
  write_file(outside, "keep");
  const fs::path folder_path = temp.path() / "folder";
  fs::create_directory(folder_path);
  enum class Kind { File, Link, Folder };
  const auto hours = [](int n) { return std::chrono::seconds(n * 3600); };
  // Two hours is past the one-hour limit and 1800 seconds is half of it, so the fresh row is kept
  // by its age alone. The row with 243 letters is the longest temporary there can be: 1 + 243 + 5
  // + 6 = 255 bytes.
  struct Case {
    std::string name;
    Kind kind;
    std::chrono::seconds age;
    bool removed;
  } cases[] = {
      {".keep.txt.tmp-AbC123", Kind::File, hours(2), true},
      {".another.json.tmp-zzzzzz", Kind::File, hours(30), true},
      {"." + std::string(243, 'n') + ".tmp-Q1w2E3", Kind::File, hours(2), true},
      {".keep.txt.tmp-AbC124", Kind::File, std::chrono::seconds(1800), false},
      {".link.txt.tmp-AbC123", Kind::Link, hours(2), false},
      {".dir.txt.tmp-AbC123", Kind::Folder, hours(2), false},
      {"keep.txt.tmp-AbC123", Kind::File, hours(2), false},    // no leading dot
      {".keep.txt.tmp-AbC12", Kind::File, hours(2), false},    // five letters
      {".keep.txt.tmp-AbC1234", Kind::File, hours(2), false},  // seven
      {".keep.txt.tmp-Ab_123", Kind::File, hours(2), false},
      {".tmp-AbC123", Kind::File, hours(2), false},  // no name before the mark
      {"notes.txt", Kind::File, hours(2), false},
  };
  for (const auto& c : cases) {
    const fs::path path = folder_path / c.name;
    if (c.kind == Kind::File) write_file(path, "partial");
    if (c.kind == Kind::Link) fs::create_symlink(outside, path);
    if (c.kind == Kind::Folder) fs::create_directory(path);
    // Ageing comes last because creating or filling an entry sets its time to now.
    age(path, c.age);
  }
  const auto folder = open_folder(folder_path);
  // A single write to keep.txt does the whole cleanup, so temporaries made for other targets, such
  // as another.json, must go too.
  ASSERT_TRUE(write_file_atomically(folder.get(), "keep.txt", "new").has_value());
  // symlink_status looks at the entry itself, so a link counts as present whatever it points to.
  for (const auto& c : cases) EXPECT_EQ(fs::exists(fs::symlink_status(folder_path / c.name)), !c.removed) << c.name;
  EXPECT_EQ(read_file(folder_path / "keep.txt"), "new");
  EXPECT_EQ(read_file(outside), "keep");

  // Asked to keep them (a folder of the user's), the writer leaves even stale ones.
  write_file(folder_path / ".keep.txt.tmp-AbC123", "partial");
  age(folder_path / ".keep.txt.tmp-AbC123", hours(2));
  ASSERT_TRUE(write_file_atomically(folder.get(), "keep.txt", "newer", {.stale = StaleTemporaries::Keep}));
  EXPECT_TRUE(fs::exists(folder_path / ".keep.txt.tmp-AbC123"));
}

// A link at the target's name is replaced as a name, or refused; what it names is never written.
TEST(AtomicFile, ALinkAtTheNameIsReplacedOrRefusedButNeverFollowed) {
  TempFolder temp;
  const fs::path outside = temp.path() / "outside.txt";
  const auto folder = open_folder(temp.path());
  struct Case {
    LinkAtName link_at_name;
    std::string error;
  } cases[] = {{LinkAtName::Replace, ""}, {LinkAtName::Refuse, "refusing to follow a link"}};
  for (const auto& c : cases) {
    // Both files are set up afresh for each row, because the Replace row leaves a regular file
    // where the link was and create_symlink fails on a taken name. On the first pass remove finds
    // nothing, which is no error.
    write_file(outside, "keep");
    fs::remove(temp.path() / "target.txt");
    fs::create_symlink(outside, temp.path() / "target.txt");
    const auto written = write_file_atomically(folder.get(), "target.txt", "new", {.link_at_name = c.link_at_name});
    EXPECT_EQ(written.has_value() ? "" : written.error(), c.error);
    // After Replace the name holds a regular file; after Refuse the link is still there. The link
    // therefore survives exactly when an error is expected.
    EXPECT_EQ(fs::is_symlink(temp.path() / "target.txt"), !c.error.empty());
    EXPECT_EQ(read_file(outside), "keep");
  }
}

}  // namespace
}  // namespace halyx
