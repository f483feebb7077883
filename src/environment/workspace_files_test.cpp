/*
 * Drives the workspace file commands by command name and JSON arguments, and compares replies,
 * error texts and the resulting files on disk. The id rule, the path rule and the
 * environments-root guard are also called directly with tables of cases. Several tests plant links
 * that lead out of the workspace, then check both the refusal and that the outside folder is
 * unchanged. The fixture supplies the data folder and a command caller whose simulated shell
 * records the folders it opened.
 */
#include "environment/workspace_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "environment/environment_commands.h"
#include "environment/workspace_paths.h"
#include "testing/app_data_folder.h"
#include "testing/command_caller.h"
#include "testing/link_swap_race.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;
using testing::CommandCaller;

class WorkspaceFilesTest : public testing::AppDataTest {
 protected:
  // Builds the expected location by hand, so a change of the folder layout in the code shows up as
  // a failure.
  fs::path root(const std::string& id) const { return m_data / "environments" / id; }
  CommandCaller m_commands{bind_environment_commands};
};

// Rows with an empty error must pass. Dots are allowed characters, as "ws-1.a_b" shows, so ".."
// needs a refusal of its own. The last row is a letter outside ASCII.
TEST_F(WorkspaceFilesTest, WorkspaceIdRule) {
  struct Case {
    std::string id, error;
  } cases[] = {
      {"ws-1.a_b", ""},
      {"", "empty artifact environment id"},
      {"..", "invalid artifact environment id: .."},
      {"a b", "invalid environment id: a b"},
      {"a/b", "invalid environment id: a/b"},
      {"\xC3\xA4", "invalid environment id: \xC3\xA4"},
  };
  for (const auto& c : cases) {
    auto result = check_environment_id(c.id);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.id;
      EXPECT_EQ(*result, root(c.id));
    } else {
      ASSERT_FALSE(result) << c.id;
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

// Backslashes separate like slashes, the base folder's name is lower-cased, and a space or other
// replaced character becomes one underscore: a two-byte letter gives one, not two. Parts are
// trimmed and blank ones dropped, so " x / /y " becomes files/x/y. Dots inside a name are
// accepted, but "./x" and "files/.../x" are refused like "..". A path that does not start with a
// base folder lands below files.
TEST_F(WorkspaceFilesTest, WorkspacePathRule) {
  using M = WorkspacePathMode;
  struct Case {
    std::string relative;
    M mode;
    std::string expected;  // the normalised relative path, or the error text
    bool ok;
  } cases[] = {
      {"Files\\Sub Dir\\a b.txt", M::Write, "files/Sub_Dir/a_b.txt", true},
      {"notes/\xC3\xA4 b?.txt", M::Write, "files/notes/__b_.txt", true},
      {"a..b/c", M::Write, "files/a..b/c", true},
      {" x / /y ", M::Write, "files/x/y", true},
      {"", M::Read, "files", true},
      {"Downloads/x", M::Read, "downloads/x", true},
      {"downloads/report.pdf", M::Write, "the workspace downloads folder is read-only for missions", false},
      {"a/../b", M::Read, "refusing workspace path with traversal: a/../b", false},
      {"..", M::Read, "refusing workspace path with traversal: ..", false},
      {"./x", M::Read, "refusing workspace path with traversal: ./x", false},
      {"files/.../x", M::Read, "refusing workspace path with traversal: files/.../x", false},
      {"C:\\x", M::Read, "workspace paths are relative to the workspace files folder, not host paths: C:\\x", false},
      {"c:x", M::Read, "workspace paths are relative to the workspace files folder, not host paths: c:x", false},
      {"https://example.com/a", M::Read,
       "workspace paths are relative to the workspace files folder, not host paths: https://example.com/a", false},
  };
  for (const auto& c : cases) {
    auto result = resolve_workspace_path("ws", c.relative, c.mode);
    if (c.ok) {
      ASSERT_TRUE(result) << c.relative << ": " << result.error();
      EXPECT_EQ(result->relative, c.expected);
      EXPECT_EQ(result->absolute, root("ws") / c.expected);
    } else {
      ASSERT_FALSE(result) << c.relative;
      EXPECT_EQ(result.error(), c.expected);
    }
  }
}

TEST_F(WorkspaceFilesTest, CreateRootKeepsContentsAndAnswersFourPaths) {
  auto first = m_commands.call("environment_create_root", {{"environmentId", "ws"}});
  ASSERT_TRUE(first) << first.error();
  // Six folders are made, although the reply names only the root and three of them.
  for (const char* sub : {"files", "downloads", "browser", "runtime", "snapshots", "audit"})
    EXPECT_TRUE(fs::is_directory(root("ws") / sub)) << sub;
  // A second create must leave existing files alone and give the same reply, so the command can be
  // repeated.
  write(root("ws") / "files" / "keep.txt", "kept");
  auto second = m_commands.call("environment_create_root", {{"environmentId", "ws"}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->json(), first->json());
  EXPECT_EQ(second->json()["browserProfilePath"], (root("ws") / "browser").string());
  EXPECT_EQ(read(root("ws") / "files" / "keep.txt"), "kept");
}

TEST_F(WorkspaceFilesTest, WriteAndReadWithCaps) {
  // 8 * 1024 * 1024 bytes, the most one write may carry. No workspace was created beforehand: the
  // write makes the folders itself.
  const std::string eight_mib(8'388'608, 'a');
  auto exact = m_commands.call("environment_write_file",
                               {{"environmentId", "ws"}, {"relativePath", "big.txt"}, {"contents", eight_mib}});
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->json()["bytes"], 8'388'608);
  EXPECT_EQ(exact->json()["relativePath"], "files/big.txt");
  auto over = m_commands.call("environment_write_file",
                              {{"environmentId", "ws"}, {"relativePath", "big.txt"}, {"contents", eight_mib + "a"}});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "workspace write exceeds the 8 MB cap");

  // Both spellings resolve to the files folder. Writing asks for a name, while reading finds a
  // folder, which exists by now because of big.txt.
  for (const char* name : {"files", ""}) {
    auto no_name =
        m_commands.call("environment_write_file", {{"environmentId", "ws"}, {"relativePath", name}, {"contents", "x"}});
    ASSERT_FALSE(no_name);
    EXPECT_EQ(no_name.error(), "a workspace file needs a file name");
    auto read_folder = m_commands.call("environment_read_file", {{"environmentId", "ws"}, {"relativePath", name}});
    ASSERT_FALSE(read_folder);
    EXPECT_EQ(read_folder.error(), (root("ws") / "files").string() + " is not a file");
  }

  // 3 MiB whose 2 MiB cut falls inside a two-byte character.
  std::string three_mib(2'097'151, 'b');
  three_mib += "\xC3\xA9";
  three_mib.resize(3'145'728, 'c');
  write(root("ws") / "files" / "three.txt", three_mib);
  // text_bytes counts the reply's text, which can be longer than the cut: 2,097,152 bytes read,
  // minus the broken one, plus 3 for the replacement, is 2,097,154.
  struct Case {
    Json max_bytes;
    std::size_t text_bytes;
    bool truncated;
  } cases[] = {
      {nullptr, 2'097'151 + 3, true},   // default 2 MiB; the cut character becomes U+FFFD
      {0u, 0, true},                    // nothing read, still truncated
      {20'000'000u, 3'145'728, false},  // above 8 MiB counts as 8 MiB, which holds it all
  };
  for (const auto& c : cases) {
    Json args{{"environmentId", "ws"}, {"relativePath", "files/three.txt"}};
    // The key is left out rather than sent as null, so this row tests the default.
    if (!c.max_bytes.is_null()) args["maxBytes"] = c.max_bytes;
    auto reply = m_commands.call("environment_read_file", args);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->json()["bytes"], 3'145'728);
    EXPECT_EQ(reply->json()["truncated"], c.truncated);
    const std::string text = reply->json()["text"];
    EXPECT_EQ(text.size(), c.text_bytes);
    if (c.max_bytes.is_null()) {
      EXPECT_EQ(text.substr(text.size() - 3), "\xEF\xBF\xBD");
    }
  }
  // A missing file and a file below a missing folder are both named as asked.
  for (const char* relative : {"nope.txt", "nodir/x.txt", "nodir/deeper/x.txt"}) {
    auto missing = m_commands.call("environment_read_file", {{"environmentId", "ws"}, {"relativePath", relative}});
    ASSERT_FALSE(missing) << relative;
    // For nodir/x.txt it is the folder that is missing, yet the message names the full path of the
    // file.
    EXPECT_EQ(missing.error(), "read " + (root("ws") / "files" / relative).string() + ": No such file or directory");
  }
}

TEST_F(WorkspaceFilesTest, ReadReplyKeepsItsKeyOrderOnTheWire) {
  write(root("ws") / "files" / "a.txt", "hi");
  auto reply = m_commands.call("environment_read_file", {{"environmentId", "ws"}, {"relativePath", "a.txt"}});
  ASSERT_TRUE(reply) << reply.error();
  // The raw text is compared because a parsed reply may not show the order of its keys.
  // Alphabetical order would put bytes before path.
  EXPECT_EQ(
      reply->wire_text(),
      OrderedJson(
          {{"path", (root("ws") / "files" / "a.txt").string()}, {"bytes", 2}, {"truncated", false}, {"text", "hi"}})
          .dump());
  EXPECT_TRUE(reply->wire_text().starts_with("{\"path\":")) << reply->wire_text();
}

// Three ways to be led outside: the file's own name is a link, its folder is a link, or folders
// would have to be made beyond a link.
TEST_F(WorkspaceFilesTest, WriteNeverFollowsALink) {
  const fs::path outside = m_temp / "outside";
  write(outside / "victim.txt", "original");
  fs::create_directories(root("ws") / "files");
  fs::create_symlink(outside / "victim.txt", root("ws") / "files" / "last.txt");
  fs::create_symlink(outside, root("ws") / "files" / "parent");
  for (const char* relative : {"last.txt", "parent/victim.txt", "parent/new/deeper.txt"}) {
    auto reply = m_commands.call("environment_write_file",
                                 {{"environmentId", "ws"}, {"relativePath", relative}, {"contents", "x"}});
    EXPECT_FALSE(reply) << relative;
  }
  EXPECT_EQ(read(outside / "victim.txt"), "original");
  EXPECT_FALSE(fs::exists(outside / "new"));
  // A link is not a file to read either.
  auto read_link = m_commands.call("environment_read_file", {{"environmentId", "ws"}, {"relativePath", "last.txt"}});
  ASSERT_FALSE(read_link);
  // Here the link is the last name, so opening it fails and the reply says it is not a file
  // instead of naming a link.
  EXPECT_EQ(read_link.error(), (root("ws") / "files" / "last.txt").string() + " is not a file");
}

// A link planted where a workspace folder belongs: nothing is created or written through it.
TEST_F(WorkspaceFilesTest, LinkedWorkspaceRootIsNeverWrittenThrough) {
  const fs::path outside = m_temp / "outside";
  fs::create_directories(outside);
  fs::create_directories(m_data / "environments");
  fs::create_symlink(outside, root("ws"));
  // All three commands have to reach the workspace root before they can write, so the same text is
  // expected from each.
  const std::string refused = "create " + root("ws").string() + ": refusing to follow a link";
  struct Case {
    std::string command;
    Json args;
  } cases[] = {
      {"environment_create_root", {{"environmentId", "ws"}}},
      {"environment_write_meta", {{"environmentId", "ws"}, {"json", "{}"}}},
      {"environment_write_file", {{"environmentId", "ws"}, {"relativePath", "a.txt"}, {"contents", "x"}}},
  };
  for (const auto& c : cases) {
    auto reply = m_commands.call(c.command, c.args);
    ASSERT_FALSE(reply) << c.command;
    EXPECT_EQ(reply.error(), refused) << c.command;
  }
  EXPECT_TRUE(fs::is_empty(outside));

  // One level down: a sub-folder that is a link is refused too, the rest stays as it was.
  fs::remove(root("ws"));
  fs::create_directories(root("ws"));
  fs::create_symlink(outside, root("ws") / "runtime");
  auto created = m_commands.call("environment_create_root", {{"environmentId", "ws"}});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "create " + (root("ws") / "runtime").string() + ": refusing to follow a link");
  // Reset removes by path, so here the guard has to stop it: runtime resolves to a place outside
  // the environments root.
  EXPECT_FALSE(m_commands.call("environment_reset_profile", {{"environmentId", "ws"}, {"deleteFiles", false}}));
  EXPECT_TRUE(fs::is_empty(outside));
  // Removes the link, not the folder behind it, so the next create can make a real runtime folder.
  fs::remove(root("ws") / "runtime");
  ASSERT_TRUE(m_commands.call("environment_create_root", {{"environmentId", "ws"}}));
  // The link's target does not exist, so a write that followed it would create meta.json outside
  // and the emptiness check would fail.
  fs::create_symlink(outside / "meta.json", root("ws") / "environment.json");
  auto meta = m_commands.call("environment_write_meta", {{"environmentId", "ws"}, {"json", "{}"}});
  ASSERT_FALSE(meta);
  // The prefix is write, not create: the folder was reached, and only the file's name was refused.
  EXPECT_EQ(meta.error(), "write " + (root("ws") / "environment.json").string() + ": refusing to follow a link");
  EXPECT_TRUE(fs::is_empty(outside));
}

// A link swapped in for a folder on the way while files are written leads no file outside.
TEST_F(WorkspaceFilesTest, ALinkSwappedInForAFolderWhileWritingLeadsNoFileOutside) {
  // Makes files/sub exist, since it is the folder that gets swapped.
  ASSERT_TRUE(m_commands.call("environment_write_file",
                              {{"environmentId", "ws"}, {"relativePath", "sub/first.txt"}, {"contents", "x"}}));
  // The callback writes one numbered file per call and tells whether the write was accepted.
  const auto count = testing::race_link_swap(root("ws") / "files" / "sub", m_temp / "outside", [&](int n) {
    const std::string name = "sub/f" + std::to_string(n) + ".txt";
    return m_commands
        .call("environment_write_file", {{"environmentId", "ws"}, {"relativePath", name}, {"contents", "x"}})
        .has_value();
  });
  EXPECT_EQ(count.outside, 0);
  // Some writes must succeed and some must be refused; otherwise the swap may not have met a write
  // at all, and a count of 0 outside would prove nothing.
  EXPECT_GT(count.saved, 0);
  EXPECT_GT(count.refused, 0);
  RecordProperty("outside", count.outside);
}

// Reads and listings take the same road as writes: a link below the workspace root is refused as
// a read target or a listing's folder and skipped inside a listing.
TEST_F(WorkspaceFilesTest, ReadsAndListingsNeverFollowALink) {
  const fs::path outside = m_temp / "outside";
  write(outside / "secret.txt", "secret");
  write(root("ws") / "files" / "mine.txt", "mine");
  fs::create_directories(root("ws") / "downloads");
  fs::create_symlink(outside, root("ws") / "files" / "linkdir");
  fs::create_symlink("/etc", root("ws") / "downloads" / "etc");
  // A link on the way is refused with the link's own path in the message, not the file's. A link
  // as the last name is reported as not a file.
  struct Case {
    std::string relative, error;
  } reads[] = {
      {"linkdir/secret.txt", "read " + (root("ws") / "files" / "linkdir").string() + ": refusing to follow a link"},
      {"downloads/etc/hostname", "read " + (root("ws") / "downloads" / "etc").string() + ": refusing to follow a link"},
      {"linkdir", (root("ws") / "files" / "linkdir").string() + " is not a file"},
  };
  for (const auto& c : reads) {
    auto reply = m_commands.call("environment_read_file", {{"environmentId", "ws"}, {"relativePath", c.relative}});
    ASSERT_FALSE(reply) << c.relative;
    EXPECT_EQ(reply.error(), c.error);
  }
  for (const char* sub : {"linkdir", "downloads/etc"}) {
    auto listing = m_commands.call("environment_list_files", {{"environmentId", "ws"}, {"sub", sub}});
    ASSERT_FALSE(listing) << sub;
    EXPECT_TRUE(listing.error().ends_with(": refusing to follow a link")) << listing.error();
  }
  auto shown = m_commands.call("environment_open_folder", {{"environmentId", "ws"}, {"sub", "linkdir"}});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "read " + (root("ws") / "files" / "linkdir").string() + ": refusing to follow a link");
  EXPECT_TRUE(m_commands.platform().sim_shell_dialogs().opened_folders().empty());
  auto all = m_commands.call("environment_list_files", {{"environmentId", "ws"}});
  ASSERT_TRUE(all) << all.error();
  // Comparing the array with one holding only its first row shows there is exactly one row: both
  // links inside the listing were skipped.
  EXPECT_EQ(all->json(), Json::array({all->json()[0]}));
  EXPECT_EQ(all->json()[0]["relativePath"], "files/mine.txt");

  // A base folder that is itself a link is refused as a listing's folder.
  fs::remove_all(root("ws") / "downloads");
  fs::create_symlink(outside, root("ws") / "downloads");
  // The files folder is still readable, yet the whole listing fails instead of giving part of the
  // rows.
  auto linked_base = m_commands.call("environment_list_files", {{"environmentId", "ws"}});
  ASSERT_FALSE(linked_base);
  EXPECT_EQ(linked_base.error(), "read " + (root("ws") / "downloads").string() + ": refusing to follow a link");
  // A workspace that was never made lists as empty rather than as an error.
  auto missing = m_commands.call("environment_list_files", {{"environmentId", "ghost"}});
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->json().empty());
}

TEST_F(WorkspaceFilesTest, PathsHoldingNulAreRefused) {
  ASSERT_TRUE(m_commands.call("environment_create_root", {{"environmentId", "ws"}}));
  write(root("ws") / "files" / "x.txt", "x");
  // Ten characters: five of x.txt, the NUL and four more. Without the length the string would stop
  // at x.txt and the cases would test an ordinary path.
  const std::string nul_path("x.txt\0junk", 10);
  const std::string refused = "refusing a path holding a NUL character: x.txt\\0junk";
  // The last row appends the NUL as a one-character string, since one inside the literal would end
  // the text there. That launch must be refused, so no browser is needed.
  struct Case {
    std::string command;
    Json args;
    std::string error;
  } cases[] = {
      {"environment_read_file", {{"environmentId", "ws"}, {"relativePath", nul_path}}, refused},
      {"environment_write_file", {{"environmentId", "ws"}, {"relativePath", nul_path}, {"contents", "y"}}, refused},
      {"environment_list_files", {{"environmentId", "ws"}, {"sub", nul_path}}, refused},
      {"environment_open_folder", {{"environmentId", "ws"}, {"sub", nul_path}}, refused},
      {"environment_create_root",
       {{"environmentId", std::string("ws\0x", 4)}},
       "refusing a path holding a NUL character: ws\\0x"},
      {"environment_launch_browser",
       {{"environmentId", "ws"},
        {"browserPath", "/usr/bin/chromium" + std::string(1, '\0')},
        {"cdpPort", std::uint16_t{9222}}},
       "refusing a path holding a NUL character: /usr/bin/chromium\\0"},
  };
  for (const auto& c : cases) {
    auto reply = m_commands.call(c.command, c.args);
    ASSERT_FALSE(reply) << c.command;
    EXPECT_EQ(reply.error(), c.error) << c.command;
  }
  // Had the path been cut at the NUL, the write case would have replaced this with "y".
  EXPECT_EQ(read(root("ws") / "files" / "x.txt"), "x");
}

TEST_F(WorkspaceFilesTest, ListingOrderDepthAndCap) {
  write(root("ws") / "files" / "b.txt", "bb");
  write(root("ws") / "files" / "a.txt", "a");
  // files is level 0 and folder 8 is level 8, the deepest one read, so deep8.txt is listed and
  // deep9.txt is not.
  write(root("ws") / "files" / "1/2/3/4/5/6/7/8/deep8.txt", "x");
  write(root("ws") / "files" / "1/2/3/4/5/6/7/8/9/deep9.txt", "x");
  write(root("ws") / "downloads" / "d.pdf", "d");
  fs::create_symlink(root("ws") / "files" / "a.txt", root("ws") / "files" / "link.txt");
  auto reply = m_commands.call("environment_list_files", {{"environmentId", "ws"}});
  ASSERT_TRUE(reply) << reply.error();
  std::vector<std::string> paths;
  for (const auto& row : reply->json()) paths.push_back(row["relativePath"]);
  // Names sort by byte, so "1" comes before "a.txt"; files is walked before downloads; link.txt is
  // left out as a link.
  EXPECT_EQ(paths, (std::vector<std::string>{"files/1/2/3/4/5/6/7/8/deep8.txt", "files/a.txt", "files/b.txt",
                                             "downloads/d.pdf"}));
  EXPECT_EQ(reply->json()[2]["size"], 2);
  // A current time in milliseconds is above this bound, while one in seconds would be about a
  // thousand times too small.
  EXPECT_GT(reply->json()[2]["modifiedMs"].get<std::uint64_t>(), 1'600'000'000'000u);

  // Blanks are trimmed and the base folder's name is matched without regard to case.
  auto sub = m_commands.call("environment_list_files", {{"environmentId", "ws"}, {"sub", " Downloads "}});
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->json().size(), 1u);
  EXPECT_EQ(sub->json()[0]["relativePath"], "downloads/d.pdf");

  // Zero-padded names make byte order equal number order, which the last check relies on.
  for (int i = 0; i < 410; ++i) write(root("ws") / "files" / "many" / fmt::format("{:03}.txt", i), "");
  auto capped = m_commands.call("environment_list_files", {{"environmentId", "ws"}});
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->json().size(), 400u);
  // Three rows come from the files made earlier, so 397 remain for the many folder: 000 to 396.
  // downloads is not reached.
  EXPECT_EQ(capped->json().back()["relativePath"], "files/many/396.txt");
}

TEST_F(WorkspaceFilesTest, EnvironmentsRootGuard) {
  fs::create_directories(m_data / "environments" / "inside");
  fs::create_directories(m_data / "environments2" / "x");
  fs::create_directories(m_temp / "elsewhere");
  fs::create_symlink(m_temp / "elsewhere", m_data / "environments" / "linked");
  const std::string outside = " \u2014 outside the environments root";
  // The root itself is refused, so passing means lying strictly below it. environments2 shares the
  // leading text but is another folder, linked resolves to elsewhere, and a missing path fails
  // while being resolved.
  struct Case {
    fs::path target;
    std::string error;
  } cases[] = {
      {m_data / "environments" / "inside", ""},
      {m_data / "environments", "refusing to touch " + (m_data / "environments").string() + outside},
      {m_data / "environments2" / "x", "refusing to touch " + (m_data / "environments2" / "x").string() + outside},
      {m_data / "environments" / "linked",
       "refusing to touch " + (m_data / "environments" / "linked").string() + outside},
      {m_data / "environments" / "missing",
       "canonicalize " + (m_data / "environments" / "missing").string() + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    auto guard = ensure_under_environments_root(c.target);
    EXPECT_EQ(guard ? std::string() : guard.error(), c.error) << c.target;
  }
  // Through the command: the workspace reached through the link is not removed, nor what it points at.
  write(m_temp / "elsewhere" / "precious.txt", "keep");
  auto refused = m_commands.call("environment_delete_root", {{"environmentId", "linked"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(fs::exists(m_temp / "elsewhere" / "precious.txt"));
}

TEST_F(WorkspaceFilesTest, DeleteResetAndSize) {
  // Deleting or resetting a workspace that does not exist succeeds, and the reset must not create
  // it.
  auto none = m_commands.call("environment_delete_root", {{"environmentId", "ghost"}});
  EXPECT_TRUE(none);
  auto reset_none = m_commands.call("environment_reset_profile", {{"environmentId", "ghost"}, {"deleteFiles", true}});
  EXPECT_TRUE(reset_none);
  EXPECT_FALSE(fs::exists(root("ghost")));

  ASSERT_TRUE(m_commands.call("environment_create_root", {{"environmentId", "ws"}}));
  write(root("ws") / "browser" / "Default" / "Cookies", "cookie");
  write(root("ws") / "runtime" / "r", "r");
  write(root("ws") / "files" / "f.txt", "12345");
  write(root("ws") / "audit" / "a", "a");
  write(root("ws") / "environment.json", "{}");
  write(m_temp / "big-outside", std::string(100000, 'x'));
  fs::create_symlink(m_temp / "big-outside", root("ws") / "files" / "link");

  auto size = m_commands.call("environment_dir_size", {{"environmentId", "ws"}});
  ASSERT_TRUE(size);
  // The size of a symbolic link is the length of the path it holds, so the 100,000 bytes behind it
  // must not appear in the sum.
  const auto link_size = static_cast<std::uint64_t>((m_temp / "big-outside").string().size());
  // cookie, r, 12345, a and {} have 6, 1, 5, 1 and 2 bytes, 15 in all, plus the link.
  EXPECT_EQ(size->json().get<std::uint64_t>(), 6u + 1 + 5 + 1 + 2 + link_size);

  ASSERT_TRUE(m_commands.call("environment_reset_profile", {{"environmentId", "ws"}, {"deleteFiles", false}}));
  // is_empty throws on a missing path, so this also checks that the folder was made again.
  EXPECT_TRUE(fs::is_empty(root("ws") / "browser"));
  EXPECT_TRUE(fs::is_empty(root("ws") / "runtime"));
  EXPECT_TRUE(fs::exists(root("ws") / "files" / "f.txt"));
  EXPECT_TRUE(fs::exists(root("ws") / "audit" / "a"));
  ASSERT_TRUE(m_commands.call("environment_reset_profile", {{"environmentId", "ws"}, {"deleteFiles", true}}));
  EXPECT_TRUE(fs::is_empty(root("ws") / "files"));
  EXPECT_TRUE(fs::exists(root("ws") / "environment.json"));
  EXPECT_TRUE(fs::exists(m_temp / "big-outside"));

  ASSERT_TRUE(m_commands.call("environment_write_meta", {{"environmentId", "ws"}, {"json", "{\"a\":1}"}}));
  EXPECT_EQ(read(root("ws") / "environment.json"), "{\"a\":1}");
  ASSERT_TRUE(m_commands.call("environment_delete_root", {{"environmentId", "ws"}}));
  EXPECT_FALSE(fs::exists(root("ws")));
}

TEST_F(WorkspaceFilesTest, OpenFolderGoesThroughTheShell) {
  ASSERT_TRUE(m_commands.call("environment_create_root", {{"environmentId", "ws"}}));
  ASSERT_TRUE(m_commands.call("environment_open_folder", {{"environmentId", "ws"}}));
  ASSERT_TRUE(m_commands.call("environment_open_folder", {{"environmentId", "ws"}, {"sub", "browser"}}));
  // The capital letter makes this an ordinary name, looked up below files, while "browser" above
  // is one of the workspace's own folders.
  auto missing = m_commands.call("environment_open_folder", {{"environmentId", "ws"}, {"sub", "Browser"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "folder does not exist: " + (root("ws") / "files" / "Browser").string());
  m_commands.platform().sim_shell_dialogs().fail_next("Access is denied.");
  auto failed = m_commands.call("environment_open_folder", {{"environmentId", "ws"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "explorer: Access is denied.");
  // Only the two successful opens are recorded: the missing folder was refused before the shell
  // was asked, and the failed one is not in the list.
  EXPECT_EQ(m_commands.platform().sim_shell_dialogs().opened_folders(),
            (std::vector<std::string>{root("ws").string(), (root("ws") / "browser").string()}));
}

}  // namespace
}  // namespace halyx
