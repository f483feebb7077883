/*
 * Exercises the Tailor commands and the functions under them against real files in a temporary
 * folder, with simulated shell dialogs standing in for the native ones. The tests share one access
 * rule: a path is usable only inside a root the user picked or dropped, and the page cannot create
 * such a root. Most go through the command caller, so they check exact reply values and error
 * texts; the rest call the roots and path helpers directly, where a second roots object can play a
 * restarted run. Answers queued on the dialogs must be in place before the pick command that
 * consumes them.
 */
#include "tailor/tailor_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "tailor/tailor_commands.h"
#include "tailor/tailor_paths.h"
#include "testing/command_caller.h"
#include "testing/tailor_fixture.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;

// Each test starts with an empty roots object registered in the command states, the same one the
// commands consult. It is never given a file through `keep_in`, so grants made on it stay in
// memory and write no list to disk.
class TailorFilesTest : public testing::TailorTest {
 protected:
  void SetUp() override {
    TailorTest::SetUp();
    ASSERT_TRUE(m_commands.states().manage(std::make_shared<TailorRoots>()));
  }
  // The lookup result is dereferenced unchecked: the assertion in SetUp stops the test body from
  // running if registration failed.
  TailorRoots& roots() { return *m_commands.states().find<TailorRoots>(); }
  testing::CommandCaller m_commands{bind_tailor_commands};
};

TEST_F(TailorFilesTest, RootsCompareWholeComponents) {
  write(m_temp / "docs" / "a.txt", "a");
  write(m_temp / "docs2" / "b.txt", "b");
  write(m_temp / "outside.txt", "o");
  // The link's own name lies within docs while its target does not, so the verdict shows that the
  // resolved path is what gets compared.
  fs::create_symlink(m_temp / "outside.txt", m_temp / "docs" / "escape.txt");
  TailorRoots roots;
  roots.add(m_temp / "docs");
  // Containment is judged on resolved paths, component by component. As plain text, docs2 starts
  // with docs and would pass a prefix test; docs/../outside.txt resolves to a file beside the
  // root. A file that does not exist yet is still allowed inside a root, so existence has to be
  // checked elsewhere.
  struct Case {
    fs::path path;
    bool allowed;
  } cases[] = {
      {m_temp / "docs" / "a.txt", true},
      {m_temp / "docs", true},
      {m_temp / "docs2" / "b.txt", false},  // the sibling with the same prefix
      {m_temp / "docs" / ".." / "outside.txt", false},
      {m_temp / "docs" / "escape.txt", false},  // a link inside pointing out
      {m_temp / "docs" / "not-yet.txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_path_allowed(c.path, roots), c.allowed) << c.path;
  // Repeated additions change nothing; a missing path is kept as given.
  roots.add(m_temp / "docs" / ".");
  // Adding "docs/." resolves to the entry already present, and the set absorbs it. Nothing exists
  // at ghost to resolve, yet it is still inserted, which leaves two entries.
  roots.add(m_temp / "ghost");
  EXPECT_EQ(roots.snapshot(), (std::set<std::string>{(m_temp / "docs").string(), (m_temp / "ghost").string()}));
}

TEST_F(TailorFilesTest, ReadBytesAnswersRawBytesWithinTheRoots) {
  // The length is given because a plain C string constructor would stop at the leading zero byte.
  // Seven bytes are kept, from 00 to the carriage return, and the limits of 6 and 7 below depend
  // on that count.
  const std::string binary("\x00\xFF\x89PNG\r\n", 7);
  write(m_temp / "docs" / "image.bin", binary);
  write(m_temp / "beside.txt", "secret");
  auto before = m_commands.call("tailor_read_bytes", {{"path", (m_temp / "docs" / "image.bin").string()}});
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(),
            "refusing to read a path outside the imported roots: " + (m_temp / "docs" / "image.bin").string());
  // The page alone cannot make the folder a root; the user's pick in the native picker does.
  auto asked = m_commands.call("tailor_allow_paths", {{"paths", {(m_temp / "docs").string()}}});
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error(), "refusing a path outside the imported roots: " + (m_temp / "docs").string() +
                               " (pick it or drop it on the window first)");
  // The simulated picker answers from this queue, so the answer has to be queued before the pick
  // command runs.
  m_commands.platform().sim_shell_dialogs().queue_pick_answer({(m_temp / "docs").string()});
  ASSERT_TRUE(m_commands.call("tailor_pick_paths", {{"mode", "folder"}}));
  // Surrounding spaces are trimmed before the check. The missing path lies within the new root, so
  // it does not refuse the call, but it is not counted either: two paths give 1.
  auto allowed =
      m_commands.call("tailor_allow_paths",
                      {{"paths", {" " + (m_temp / "docs").string() + " ", (m_temp / "docs" / "missing").string()}}});
  ASSERT_TRUE(allowed) << allowed.error();
  EXPECT_EQ(allowed->json(), 1);

  auto bytes = m_commands.call("tailor_read_bytes", {{"path", (m_temp / "docs" / "image.bin").string()}});
  ASSERT_TRUE(bytes) << bytes.error();
  ASSERT_TRUE(bytes->is_bytes());
  EXPECT_EQ(std::string(bytes->byte_payload().begin(), bytes->byte_payload().end()), binary);

  // A null limit means the argument is left out, and an empty error means the read succeeds. The
  // limit is inclusive: the 7-byte image passes at 7 and fails at 6. The message gives the limit
  // in whole mebibytes, so 6 bytes appear as 0 MB.
  struct Case {
    fs::path path;
    Json max_bytes;
    std::string error;
  } cases[] = {
      {m_temp / "beside.txt", nullptr,
       "refusing to read a path outside the imported roots: " + (m_temp / "beside.txt").string()},
      {m_temp / "docs", nullptr, "not a file: " + (m_temp / "docs").string()},
      {m_temp / "docs" / "gone.bin", nullptr,
       "stat " + (m_temp / "docs" / "gone.bin").string() + ": No such file or directory"},
      {m_temp / "docs" / "image.bin", 6u, "file exceeds the 0 MB read cap"},
      {m_temp / "docs" / "image.bin", 7u, ""},
  };
  for (const auto& c : cases) {
    Json args{{"path", c.path.string()}};
    if (!c.max_bytes.is_null()) args["maxBytes"] = c.max_bytes;
    auto reply = m_commands.call("tailor_read_bytes", args);
    EXPECT_EQ(reply ? std::string() : reply.error(), c.error) << c.path;
  }
  // One byte over 25 * 1,048,576 = 26,214,400. The caller asks for 104,857,600, but a request can
  // only lower the built-in cap, so the error still names 25 MB.
  write(m_temp / "docs" / "big.bin", std::string(26'214'401, 'x'));
  auto big = m_commands.call("tailor_read_bytes",
                             {{"path", (m_temp / "docs" / "big.bin").string()}, {"maxBytes", 104'857'600u}});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "file exceeds the 25 MB read cap");
}

// Files under /proc report a size of 0 however much they hold: the read goes to the end of the file.
TEST_F(TailorFilesTest, ReadBytesReadsToTheEndWhateverTheSizeSays) {
  const fs::path cmdline = "/proc/self/cmdline";
  struct stat info {};
  ASSERT_EQ(::stat(cmdline.c_str(), &info), 0);
  // This is the precondition of the test: a reader that trusted the reported size would return
  // nothing here.
  ASSERT_EQ(info.st_size, 0);
  const std::string expected = read(cmdline);
  // More than three bytes are needed so that the limit of 3 below is really exceeded. It must trip
  // on the bytes read, since the reported size of 0 would pass.
  ASSERT_GT(expected.size(), 3u);
  // /proc/self is itself a link to the process's numbered folder. Root and requested path are both
  // resolved, so they still match.
  roots().grant("/proc/self");
  auto whole = m_commands.call("tailor_read_bytes", {{"path", cmdline.string()}});
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(std::string(whole->byte_payload().begin(), whole->byte_payload().end()), expected);
  auto capped = m_commands.call("tailor_read_bytes", {{"path", cmdline.string()}, {"maxBytes", 3u}});
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "file exceeds the 0 MB read cap");
}

// Roots are an access right: the page may name only what the user picked or dropped.
TEST_F(TailorFilesTest, PageCannotGrantRoots) {
  write(m_temp / "docs" / "a.txt", "a");
  // The root folder contains every absolute path, so accepting it once would open the whole disk
  // to the page.
  auto everything = m_commands.call("tailor_allow_paths", {{"paths", {"/"}}});
  ASSERT_FALSE(everything);
  EXPECT_EQ(everything.error(),
            "refusing a path outside the imported roots: / (pick it or drop it on the window first)");
  // Only the dropped path that exists becomes a root; the snapshot below holds docs and nothing
  // for never-there.
  grant_dropped_paths({(m_temp / "docs").string(), (m_temp / "never-there").string()}, roots());
  // One refused path refuses the whole call: nothing of it is added.
  auto mixed = m_commands.call("tailor_allow_paths", {{"paths", {(m_temp / "docs").string(), "/etc"}}});
  ASSERT_FALSE(mixed);
  // A scan treats a refused path differently from the allow command: it lists it as skipped with a
  // reason and carries on with the others, so the file in docs is still found.
  auto scanned = m_commands.call("tailor_scan_paths", {{"paths", {"/", (m_temp / "docs").string()}}});
  ASSERT_TRUE(scanned) << scanned.error();
  EXPECT_EQ(scanned->json()["skipped"],
            Json::array(
                {{{"path", "/"}, {"reason", "outside the imported roots (pick it or drop it on the window first)"}}}));
  EXPECT_EQ(scanned->json()["files"].size(), 1u);
  EXPECT_EQ(roots().snapshot(), std::set<std::string>{(m_temp / "docs").string()});
  for (const char* path : {"/etc/hostname", "/proc/self/environ"}) {
    auto read_outside = m_commands.call("tailor_read_bytes", {{"path", path}});
    ASSERT_FALSE(read_outside) << path;
    EXPECT_EQ(read_outside.error(), std::string("refusing to read a path outside the imported roots: ") + path);
  }
  auto reveal = m_commands.call("tailor_reveal_path", {{"path", "/etc/passwd"}});
  ASSERT_FALSE(reveal);
  // The refusal must come before the shell is asked, so no reveal may have been recorded.
  EXPECT_TRUE(m_commands.platform().sim_shell_dialogs().revealed_files().empty());
  // A dropped folder is readable, and so is what lies in it.
  EXPECT_TRUE(m_commands.call("tailor_read_bytes", {{"path", (m_temp / "docs" / "a.txt").string()}}));
}

TEST_F(TailorFilesTest, GrantedRootsAreKeptAcrossARestart) {
  const fs::path kept = m_temp / "data" / "com.corvanthe.halyx" / "access" / "tailor-roots.json";
  // If the location cannot be resolved, the empty fallback path makes this comparison fail instead
  // of dereferencing an error.
  ASSERT_EQ(kept_roots_file().value_or(fs::path()), kept);
  fs::create_directories(m_temp / "picked");
  fs::create_directories(m_temp / "dropped");
  {
    // The first run lives in its own scope and is gone before the second one starts. Nothing is
    // saved on destruction: each new grant writes the list at once.
    TailorRoots first;
    first.keep_in(kept);
    auto& dialogs = m_commands.platform().sim_shell_dialogs();
    dialogs.queue_pick_answer({(m_temp / "picked").string()});
    ASSERT_TRUE(pick_import_paths("folder", first, dialogs));
    grant_dropped_paths({(m_temp / "dropped").string()}, first);
    first.add(m_temp / "picked" / "sub");  // a root within a root lasts for the run only
  }
  struct stat info {};
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: the list is readable and
  // writable by its owner alone, and its folder is closed to others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(kept.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  TailorRoots restarted;
  restarted.keep_in(kept);
  // Only the picked and dropped folders come back. The sub folder went through `add`, which never
  // touches the kept set.
  EXPECT_EQ(restarted.kept(), (std::set<std::string>{(m_temp / "picked").string(), (m_temp / "dropped").string()}));
  write(m_temp / "dropped" / "x.txt", "x");
  EXPECT_TRUE(read_import_bytes((m_temp / "dropped" / "x.txt").string(), std::nullopt, restarted));
  EXPECT_TRUE(is_path_allowed(m_temp / "picked" / "y", restarted));
  EXPECT_FALSE(is_path_allowed(m_temp / "elsewhere", restarted));
}

// The kept list is a file under the data folder like any other: whatever stands there, no crash,
// and no root that the file does not plainly hold.
TEST_F(TailorFilesTest, KeptRootsFileIsReadWarily) {
  const fs::path kept = m_temp / "access" / "tailor-roots.json";
  const std::string good = R"({"roots":["/kept/a"]})";
  write(m_temp / "elsewhere.json", good);
  // Each case plants something where the list belongs, then states which roots come back and
  // whether the planted thing is moved to a .bad name. Bad entries in a well-formed list are
  // skipped one by one, without setting the file aside. The deep case also counts as usable: its
  // nested arrays are cut during parsing, leaving one entry that is no string. Its roughly 400,000
  // bytes have to stay under the size cap for that.
  struct Case {
    std::string name;
    std::function<void()> plant;
    std::set<std::string> restored;
    bool set_aside;
  } cases[] = {
      {"missing", [] {}, {}, false},
      {"good", [&] { write(kept, good); }, {"/kept/a"}, false},
      {"mixed entries",
       [&] { write(kept, std::string(R"({"roots":["/kept/a","relative",7,["/x"],"/nul\u0000x","",{"p":"/y"}]})")); },
       {"/kept/a"},
       false},
      {"link", [&] { fs::create_symlink(m_temp / "elsewhere.json", kept); }, {}, true},
      {"folder", [&] { fs::create_directories(kept / "inside"); }, {}, true},
      {"not JSON", [&] { write(kept, "{\"roots\": [\"/a\""); }, {}, true},
      {"wrong shape", [&] { write(kept, R"(["/a"])"); }, {}, true},
      {"deep",
       [&] { write(kept, R"({"roots":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}"); },
       {},
       false},
      {"over the cap",
       [&] { write(kept, R"({"roots":[")" + std::string(k_kept_roots_file_cap, 'a') + "\"]}"); },
       {},
       true},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Clearing the folder also removes the .bad entry of the previous case, which would otherwise
    // satisfy the set-aside check of the next one.
    fs::remove_all(m_temp / "access", ec);
    fs::create_directories(m_temp / "access");
    c.plant();
    TailorRoots roots;
    roots.keep_in(kept);
    EXPECT_EQ(roots.kept(), c.restored) << c.name;
    EXPECT_EQ(roots.snapshot(), c.restored) << c.name;
    // The status is taken without following links, because in the link case the .bad entry is the
    // moved link itself.
    EXPECT_EQ(fs::exists(fs::symlink_status(kept.native() + ".bad")), c.set_aside) << c.name;
    // A later grant writes a fresh list in its place.
    roots.grant(m_temp);
    // A fresh object reads the list back from disk, which proves the grant was written even where
    // a link, a folder or a broken file stood before.
    TailorRoots again;
    again.keep_in(kept);
    EXPECT_TRUE(again.kept().contains(m_temp.string())) << c.name;
  }
  // Neither setting the link aside nor writing the new list may reach the file it pointed to.
  EXPECT_EQ(read(m_temp / "elsewhere.json"), good);
}

TEST_F(TailorFilesTest, PathsHoldingNulAreRefused) {
  write(m_temp / "docs" / "x.txt", "x");
  roots().grant(m_temp / "docs");
  // The part before the NUL names an existing file inside a granted root, so code that cut the
  // path there would succeed. The length of 5 covers the NUL and the four letters after it.
  const std::string nul_path = (m_temp / "docs" / "x.txt").string() + std::string("\0junk", 5);
  const std::string refused =
      "refusing a path holding a NUL character: " + (m_temp / "docs" / "x.txt").string() + "\\0junk";
  struct Case {
    std::string command;
    Json args;
  } cases[] = {
      {"tailor_read_bytes", {{"path", nul_path}}},
      {"tailor_allow_paths", {{"paths", {nul_path}}}},
      {"tailor_scan_paths", {{"paths", {nul_path}}}},
      {"tailor_reveal_path", {{"path", nul_path}}},
      {"tailor_unzip", {{"path", nul_path}, {"destId", "x"}}},
  };
  // All five commands give the same text, with the NUL shown as a visible \0. A scan refuses the
  // whole call here, unlike for a path outside the roots.
  for (const auto& c : cases) {
    auto reply = m_commands.call(c.command, c.args);
    ASSERT_FALSE(reply) << c.command;
    EXPECT_EQ(reply.error(), refused) << c.command;
  }
}

TEST_F(TailorFilesTest, CorpusStore) {
  // A null key means the whole base folder, as does leaving the key out further down. With nothing
  // stored yet the count is 0, not an error.
  auto none = m_commands.call("tailor_corpus_delete", {{"key", nullptr}});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->json(), 0);
  auto unwritten = m_commands.call("tailor_corpus_read", {{"key", "never"}});
  ASSERT_TRUE(unwritten);
  EXPECT_TRUE(unwritten->json().is_null());

  ASSERT_TRUE(m_commands.call("tailor_corpus_write", {{"key", "a/b"}, {"contents", "hello \xC3\xA9"}}));
  EXPECT_EQ(read(m_base / "corpus" / "a_b"), "hello \xC3\xA9");
  // Written straight to disk to get an invalid byte into the store. Reading replaces it with
  // U+FFFD, three bytes in UTF-8, so the reply stays valid text.
  write(m_base / "corpus" / "broken", "bad \xFF byte");
  auto lossy = m_commands.call("tailor_corpus_read", {{"key", "broken"}});
  EXPECT_EQ(lossy->json(), "bad \xEF\xBF\xBD byte");
  auto dots = m_commands.call("tailor_corpus_write", {{"key", ".."}, {"contents", "x"}});
  ASSERT_FALSE(dots);
  EXPECT_EQ(dots.error(), "invalid artifact corpus key: ..");

  write(m_base / "expanded" / "z" / "f.txt", "1234");
  auto stats = m_commands.call("tailor_corpus_stats");
  ASSERT_TRUE(stats);
  // Statistics cover the whole base folder, not just the corpus: a_b has 8 bytes, as the accented
  // letter takes two, broken has 10 and f.txt has 4, 22 in total.
  EXPECT_EQ(stats->json(), (Json{{"files", 3}, {"bytes", 8 + 10 + 4}, {"basePath", m_base.string()}}));
  auto one = m_commands.call("tailor_corpus_delete", {{"key", "a/b"}});
  EXPECT_EQ(one->json(), 1);
  auto again = m_commands.call("tailor_corpus_delete", {{"key", "a/b"}});
  EXPECT_EQ(again->json(), 0);
  roots().add(m_temp);
  auto purge = m_commands.call("tailor_corpus_delete");
  ASSERT_TRUE(purge);
  // Two files are left to count, broken and f.txt, since a_b was deleted above.
  EXPECT_EQ(purge->json(), 2);
  EXPECT_FALSE(fs::exists(m_base));
  EXPECT_FALSE(roots().snapshot().empty());  // the roots stay
}

// A link planted as the corpus folder (or as the Tailor folder) must not carry writes, reads or
// deletions outside the data folder.
TEST_F(TailorFilesTest, CorpusRefusesPlantedLinks) {
  const fs::path outside = m_temp / "outside";
  write(outside / "victim", "keep");
  for (const fs::path& planted : {m_base / "corpus", m_base}) {
    SCOPED_TRACE(planted.string());
    // Removing the tree deletes a planted link without following it, so the outside folder
    // survives into the second round.
    fs::remove_all(m_base);
    fs::create_directories(planted.parent_path());
    fs::create_directory_symlink(outside, planted);
    auto written = m_commands.call("tailor_corpus_write", {{"key", "victim"}, {"contents", "overwritten"}});
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("refusing to follow a link"), std::string::npos) << written.error();
    // The victim file exists behind the link, so a followed read or delete would succeed; failure
    // shows the link was refused.
    EXPECT_FALSE(m_commands.call("tailor_corpus_read", {{"key", "victim"}}));
    EXPECT_FALSE(m_commands.call("tailor_corpus_delete", {{"key", "victim"}}));
    EXPECT_EQ(read(outside / "victim"), "keep");
  }
}

TEST_F(TailorFilesTest, PickerTitleAndModes) {
  auto& dialogs = m_commands.platform().sim_shell_dialogs();
  dialogs.queue_pick_answer({(m_temp / "picked").string()});
  dialogs.queue_pick_answer({(m_temp / "a.pdf").string(), (m_temp / "b.txt").string()});
  auto folder = m_commands.call("tailor_pick_paths", {{"mode", "folder"}});
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->json(), Json::array({(m_temp / "picked").string()}));
  auto files = m_commands.call("tailor_pick_paths", {{"mode", "Folder"}});  // anything but "folder" picks files
  ASSERT_TRUE(files);
  EXPECT_EQ(files->json().size(), 2u);
  // The queue is empty by now, which the simulated dialog treats as a cancelled pick: an empty
  // list, not an error.
  auto cancelled = m_commands.call("tailor_pick_paths", {{"mode", "files"}});
  EXPECT_EQ(cancelled->json(), Json::array());
  dialogs.fail_next("dialog thread died");
  auto failed = m_commands.call("tailor_pick_paths", {{"mode", "files"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "picker: dialog thread died");

  const auto requests = dialogs.pick_requests();
  // The cancelled and the failed pick are recorded too, so four calls leave four requests.
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) EXPECT_EQ(request.title, "Tailor \u2014 import documents");
  EXPECT_EQ(requests[0].kind, platform::PickRequest::Kind::Folder);
  EXPECT_TRUE(requests[0].filters.empty());
  EXPECT_EQ(requests[1].kind, platform::PickRequest::Kind::Files);
  EXPECT_TRUE(requests[1].multiple);
  ASSERT_EQ(requests[1].filters.size(), 1u);
  EXPECT_EQ(requests[1].filters[0].name, "All Files");
  EXPECT_EQ(requests[1].filters[0].pattern, "*.*");
  // Picked paths became roots.
  EXPECT_TRUE(is_path_allowed(m_temp / "picked" / "x.txt", roots()));
  // Picking a single file makes that file a root of its own, without opening the folder around it.
  EXPECT_TRUE(is_path_allowed(m_temp / "a.pdf", roots()));
}

TEST_F(TailorFilesTest, RevealOnlyWithinTheRoots) {
  write(m_temp / "docs" / "a.txt", "a");
  auto refused = m_commands.call("tailor_reveal_path", {{"path", (m_temp / "docs" / "a.txt").string()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refusing to reveal a path outside the imported roots");
  roots().add(m_temp / "docs");
  ASSERT_TRUE(m_commands.call("tailor_reveal_path", {{"path", " " + (m_temp / "docs" / "a.txt").string()}}));
  // The recorded path has lost its leading space: the trimmed path is what reaches the shell.
  EXPECT_EQ(m_commands.platform().sim_shell_dialogs().revealed_files(),
            std::vector<std::string>{(m_temp / "docs" / "a.txt").string()});
}

TEST(TailorPaths, FiletimeAndExtension) {
  EXPECT_EQ(filetime_to_unix_millis(0), 0u);
  EXPECT_EQ(filetime_to_unix_millis(116'444'736'000'000'000ULL), 0u);
  // The extra 12,345,678 ticks are 1.2345678 seconds; the part below a millisecond is dropped, not
  // rounded.
  EXPECT_EQ(filetime_to_unix_millis(116'444'736'000'000'000ULL + 12'345'678), 1234u);
  EXPECT_EQ(lowercase_extension("/a/B.TXT"), "txt");
  EXPECT_EQ(lowercase_extension("/a/noext"), "");
  EXPECT_EQ(lowercase_extension("/a/archive.tar.GZ"), "gz");
}

}  // namespace
}  // namespace halyx
