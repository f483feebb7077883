/*
 * Checks archive expansion from end to end: archives are built in a temporary imports folder,
 * expanded through the real entry point, and both the returned report and the files on disk are
 * compared with what is expected. Two kinds of archive are used: stored ones for control over
 * names and records, and deflated ones whose declared sizes can be falsified. The cases cover
 * entry names, the entry, total and count caps, unreadable archives, links at the destination and
 * repeated ids. Most assertions pin exact skip reasons and their order, so a change of wording or
 * order in the expander shows up here.
 */
#include "tailor/tailor_unzip.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>

#include <fmt/format.h>

#include "testing/stored_zip_writer.h"
#include "testing/tailor_fixture.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;
using testing::StoredZipWriter;

// Each test gets its own imports folder, registered as a root, and expansions land under
// `m_base`/expanded/<id>.
class TailorUnzipTest : public testing::TailorTest {
 protected:
  void SetUp() override {
    // The base set-up must run first, since the imports folder is made below `m_temp`.
    TailorTest::SetUp();
    m_imports = m_temp / "imports";
    fs::create_directories(m_imports);
    // Without this root every expansion here would be refused for reading outside the imported
    // roots.
    m_roots.add(m_imports);
  }
  fs::path archive(const std::string& name, const std::string& bytes) {
    write(m_imports / name, bytes);
    return m_imports / name;
  }
  // A deflated archive written by libzip, then with every entry's declared size replaced: the
  // data inflates to what was written, whatever the directory claims.
  fs::path deflated(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries,
                    std::optional<std::uint32_t> declared = std::nullopt) {
    const fs::path path = m_imports / name;
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [entry_name, data] : entries) {
      // The buffer is borrowed, not copied; `entries` outlives zip_close, which is where libzip
      // reads and deflates it.
      zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
      const auto index = zip_file_add(zip, entry_name.c_str(), source, ZIP_FL_ENC_UTF_8);
      zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    zip_close(zip);
    if (declared) {
      std::string bytes = read(path);
      // The scan walks the raw file for record signatures. The uncompressed size sits at byte 22
      // of a local header and at byte 24 of a central directory header, and both are set so that
      // the two records agree. Stepping by 2 moves past the "PK" just found. The memcpy writes in
      // host byte order, which fits the format on a little-endian machine.
      for (std::size_t at = 0; (at = bytes.find("PK", at)) != std::string::npos; at += 2) {
        if (bytes.compare(at, 4, "PK\x03\x04") == 0) std::memcpy(bytes.data() + at + 22, &*declared, 4);
        if (bytes.compare(at, 4, "PK\x01\x02") == 0) std::memcpy(bytes.data() + at + 24, &*declared, 4);
      }
      write(path, bytes);
    }
    return path;
  }
  // Leaving `total` or `entry` unset makes the expander fall back on its own caps.
  Result<UnzipResult> expand(const fs::path& path, std::string id = "arc",
                             std::optional<std::uint64_t> total = std::nullopt,
                             std::optional<std::uint64_t> entry = std::nullopt) {
    return expand_archive({path.string(), std::move(id), total, entry}, m_roots);
  }
  // Flattens each skip to "path => reason" in report order, so one comparison checks names,
  // reasons and order together.
  static std::vector<std::string> reasons(const UnzipResult& result) {
    std::vector<std::string> out;
    for (const auto& s : result.skipped) out.push_back(s.path + " => " + s.reason);
    return out;
  }
  fs::path destination(const std::string& id = "arc") const { return m_base / "expanded" / id; }
  fs::path m_imports;
};

TEST_F(TailorUnzipTest, SafeEntryPaths) {
  // The accepted rows show the clean-up: empty and "." components vanish, a backslash separates
  // like a slash, a space becomes '_', and the two bytes of one UTF-8 letter become a single '_'.
  // The device rows show that a name is refused with an extension and inside a folder too, while
  // "console.txt" merely starts like one and passes.
  struct Case {
    std::string name, relative;  // "" when unsafe
  } cases[] = {
      {"My Docs/Q1 report.pdf", "My_Docs/Q1_report.pdf"},
      {"./a//b\\c.txt", "a/b/c.txt"},
      {"\xC3\xA4rger.txt", "_rger.txt"},
      {"a/../../x.txt", ""},
      {"/abs.txt", ""},
      {"\\\\server\\share\\x.txt", ""},
      {"C:evil.txt", ""},
      {"c:\\evil.txt", ""},
      {"..\\y.txt", ""},
      {"dir/.../z", ""},
      {"CON", ""},
      {"docs/nul.txt", ""},
      {"com1.log", ""},
      {"console.txt", "console.txt"},
      {"x:y.txt", ""},           // drive X, relative to its current folder
      {"ab:c.txt", "ab_c.txt"},  // a stream name on Windows; the colon becomes '_'
  };
  for (const auto& c : cases) {
    const auto relative = safe_entry_path(c.name);
    if (c.relative.empty()) {
      // The message is evaluated on failure alone, that is when `relative` holds a path, so
      // dereferencing it here is valid.
      EXPECT_FALSE(relative) << c.name << " became " << relative->string();
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the result.
      ASSERT_TRUE(relative) << c.name;
      EXPECT_EQ(relative->string(), c.relative);
    }
  }
}

TEST_F(TailorUnzipTest, UnsafeNamesWriteNothingOutside) {
  // Four names are refused, one is a plain file and "folder/" is a directory entry, which shows up
  // neither as a file nor as a skip.
  StoredZipWriter zip;
  for (const char* name : {"a/../../x.txt", "/abs.txt", "C:evil.txt", "..\\y.txt", "ok/fine.txt", "folder/"})
    zip.add(name, "data");
  auto result = expand(archive("slip.zip", zip.finish()));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(reasons(*result),
            (std::vector<std::string>{"a/../../x.txt => unsafe entry path", "/abs.txt => unsafe entry path",
                                      "C:evil.txt => unsafe entry path", "..\\y.txt => unsafe entry path"}));
  ASSERT_EQ(result->files.size(), 1u);
  EXPECT_EQ(result->files[0].path, (destination() / "ok" / "fine.txt").string());
  EXPECT_EQ(result->total_bytes, 4u);
  // The walk starts at `m_temp`, not at the destination, so a file that escaped through ".." would
  // be counted as well. The source archive is left out by its extension.
  std::size_t written = 0;
  for (const auto& entry : fs::recursive_directory_iterator(m_temp))
    if (entry.is_regular_file() && entry.path().extension() != ".zip") ++written;
  EXPECT_EQ(written, 1u);
}

TEST_F(TailorUnzipTest, BombGuardsLeaveNothingPartial) {
  // 30 MiB of zeros deflates to very little, yet exceeds the 25 MiB entry cap once inflated.
  const std::string thirty_mib(30 * 1024 * 1024, '\0');
  auto result =
      expand(deflated("bomb.zip", {{"big.txt", thirty_mib}, {"inner.zip", thirty_mib}, {"small.txt", "ok"}}, 1024));
  ASSERT_TRUE(result) << result.error();
  // All three entries declare 1024 bytes. The two large ones are stopped and removed, the nested
  // archive included, while small.txt passes although it holds just 2 bytes: a declared size that
  // is too big does no harm.
  EXPECT_EQ(reasons(*result), (std::vector<std::string>{"big.txt => entry larger than declared (zip bomb guard)",
                                                        "inner.zip => entry larger than declared (zip bomb guard)"}));
  EXPECT_FALSE(fs::exists(destination() / "big.txt"));
  EXPECT_FALSE(fs::exists(destination() / "inner.zip"));
  ASSERT_EQ(result->files.size(), 1u);
  EXPECT_EQ(result->files[0].name, "small.txt");

  // The total cap holds on the bytes really written, not only on the declared sizes.
  const std::string three_mib(3 * 1024 * 1024, 'x');
  // Both entries declare 1 byte. Outgrowing that size is not refused in itself: a.txt keeps its 3
  // MiB, which leaves 1 MiB of the 4 MiB total, and b.txt then fails on the total with its partial
  // file removed.
  auto lying = expand(deflated("lying.zip", {{"a.txt", three_mib}, {"b.txt", three_mib}}, 1), "lying", 4 * 1024 * 1024);
  ASSERT_TRUE(lying) << lying.error();
  EXPECT_EQ(reasons(*lying), std::vector<std::string>{"b.txt => total expansion would exceed 4 MB"});
  EXPECT_TRUE(lying->truncated);
  EXPECT_FALSE(fs::exists(destination("lying") / "b.txt"));
  EXPECT_EQ(lying->total_bytes, three_mib.size());
}

TEST_F(TailorUnzipTest, LyingNestedArchivesStayWithinTheTotalCap) {
  // Thirty nested archives declaring 10 bytes each and holding 300 KiB: the bytes copied count,
  // and each copy is held to the room left in a 1 MiB total.
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 30; ++i) entries.emplace_back(fmt::format("n{:02}.zip", i), std::string(300 * 1024, 'z'));
  auto result = expand(deflated("nested.zip", entries, 10), "nested", 1024 * 1024);
  ASSERT_TRUE(result) << result.error();
  std::uint64_t on_disk = 0;
  for (const auto& entry : fs::recursive_directory_iterator(destination("nested")))
    if (entry.is_regular_file()) on_disk += entry.file_size();
  // Three copies take 900 KiB of the 1024 KiB, leaving 124 KiB. The fourth fits by its declared 10
  // bytes but not by its real 300 KiB, so it must leave nothing behind.
  EXPECT_EQ(on_disk, 3u * 300 * 1024);
  EXPECT_EQ(result->total_bytes, on_disk);
  EXPECT_TRUE(result->truncated);
  // Nested archives are listed as skipped even when they were copied, because they are not
  // expanded further. So n00 to n02 appear as "nested archive" and the other 27 under the total
  // cap.
  ASSERT_EQ(result->skipped.size(), 30u);
  EXPECT_EQ(result->skipped[2].reason, "nested archive");
  EXPECT_EQ(result->skipped[3].to_json(), (Json{{"path", "n03.zip"}, {"reason", "total expansion would exceed 1 MB"}}));
}

TEST_F(TailorUnzipTest, CapsOnDeclaredSizesAndCount) {
  const std::string mib(1024 * 1024, 'x');
  // Against a 10 MiB total, "a" takes 6 and "b" would need 6 more, so it is refused; "c" still
  // fits with 3, which makes 9 MiB, and the 2 bytes of nested.ZIP bring it to 9 MiB + 2. One
  // refusal thus does not end the run.
  auto totals = expand(deflated("six.zip", {{"a", std::string(6 * mib.size(), 'a')},
                                            {"b", std::string(6 * mib.size(), 'b')},
                                            {"c", std::string(3 * mib.size(), 'c')},
                                            {"nested.ZIP", "PK"}}),
                       "six", 10 * mib.size());
  ASSERT_TRUE(totals) << totals.error();
  // A nested archive is reported by its full path on disk, since it was copied there; a refused
  // entry is reported by its name in the archive. The upper-case extension shows that the match
  // ignores case.
  EXPECT_EQ(reasons(*totals),
            (std::vector<std::string>{"b => total expansion would exceed 10 MB",
                                      (destination("six") / "nested.ZIP").string() + " => nested archive"}));
  EXPECT_TRUE(totals->truncated);
  EXPECT_EQ(totals->files.size(), 2u);
  EXPECT_EQ(totals->total_bytes, 9 * mib.size() + 2);

  // The request asks for 100,000,000 bytes an entry, yet 25 MiB still applies: a request cannot
  // raise the entry cap. The cap itself is inclusive, so 26,214,400 bytes pass and one more byte
  // is refused.
  auto entry_cap =
      expand(deflated("cap.zip", {{"exact", std::string(26'214'400, 'e')}, {"over", std::string(26'214'401, 'o')}}),
             "cap", std::nullopt, 100'000'000);
  ASSERT_TRUE(entry_cap);
  EXPECT_EQ(reasons(*entry_cap), std::vector<std::string>{"over => entry exceeds 25 MB cap"});

  // Zero is a real limit and not "no limit": the empty file fits into it, a single byte does not.
  auto zero_total = expand(deflated("zero.zip", {{"empty", ""}, {"one", "1"}}), "zero", 0u);
  ASSERT_TRUE(zero_total);
  EXPECT_EQ(reasons(*zero_total), std::vector<std::string>{"one => total expansion would exceed 0 MB"});
  EXPECT_EQ(zero_total->files.size(), 1u);

  // Entries are numbered from 0: the folder is #0, the refused name #1, and f0.txt to f4000.txt
  // are #2 to #4002. The folder and the refused name do not use up the cap, so 4000 files are
  // written and the 4001st, #4002, is the one reported.
  StoredZipWriter many;
  many.add("dir/", "");
  many.add("../refused", "x");
  for (int i = 0; i < 4001; ++i) many.add(fmt::format("f{}.txt", i), "1");
  auto counted = expand(archive("many.zip", many.finish()), "many");
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->files.size(), 4000u);
  EXPECT_TRUE(counted->truncated);
  EXPECT_EQ(counted->skipped.back().to_json(), (Json{{"path", "entry #4002"}, {"reason", "over the 4000-entry cap"}}));
}

TEST_F(TailorUnzipTest, RefusedArchives) {
  StoredZipWriter overlapping;
  overlapping.add("kernel.txt", std::string(1000, 'k'));
  // The alias is a second directory entry for the data of the first, so the two spans cover the
  // same bytes.
  overlapping.add_alias(0, "again.txt");
  const std::string text = "not a zip at all";
  struct Case {
    std::string name, bytes, error_start;
  } cases[] = {
      {"overlap.zip", overlapping.finish(), "not a readable zip: entries overlap"},
      {"text.zip", text, "not a readable zip: "},
      {"empty.zip", "", "not a readable zip: the file is empty"},
  };
  for (const auto& c : cases) {
    auto result = expand(archive(c.name, c.bytes), "refused");
    ASSERT_FALSE(result) << c.name;
    // Just the start is compared, which leaves the detail for text.zip open.
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
  }
  // The destination was made and allowed before the archive was read.
  EXPECT_TRUE(fs::is_directory(destination("refused")));
  // All three archives used the same id, so an empty folder here shows that none of them left a
  // file.
  EXPECT_TRUE(fs::is_empty(destination("refused")));
  EXPECT_TRUE(m_roots.covers(destination("refused")));

  // This file is not created by the test, so the refusal must come from its path and not from a
  // failed read. Its folder `m_temp` is no root; just the imports folder below it is.
  auto outside = expand_archive({(m_temp / "elsewhere.zip").string(), "x", {}, {}}, m_roots);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(),
            "refusing to read a path outside the imported roots: " + (m_temp / "elsewhere.zip").string());
  // The archive is valid but empty, which leaves the id as the sole reason to fail: ".." would
  // name the parent of "expanded".
  auto bad_id = expand(archive("ok.zip", StoredZipWriter().finish()), "..");
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error(), "invalid artifact archive id: ..");
}

// libzip refuses a whole archive for one name flagged as UTF-8 that holds C0 controls; such an
// archive is opened all the same, and that name goes through the sanitiser like any other.
TEST_F(TailorUnzipTest, ControlCharactersInAFlaggedNameRefuseNothingElse) {
  StoredZipWriter controls;
  controls.add("ctl\x01\x1b[31mred\u202egnp.txt", "odd");
  controls.add("ok.txt", "fine");
  std::string flagged = controls.finish();
  // The first local record starts at byte 0 with its flags at byte 6; the first directory record
  // belongs to the same entry and has its flags at byte 8. Flags are little-endian, so bit 11 is
  // 0x08 in the second byte, hence the + 1 below.
  const std::size_t local_flags = 6, directory_flags = flagged.find("PK\x01\x02") + 8;
  flagged[local_flags + 1] |= 0x08;  // bit 11 of each record's flags
  flagged[directory_flags + 1] |= 0x08;
  const fs::path zip = archive("controls.zip", flagged);

  auto result = expand(zip, "controls");
  ASSERT_TRUE(result) << result.error();
  std::vector<std::string> names;
  for (const auto& file : result->files) names.push_back(fs::path(file.path).filename().string());
  // The bytes 0x01, 0x1B and '[' each become '_', which gives three in a row, while the three
  // bytes of U+202E are one character and become one.
  EXPECT_EQ(names, (std::vector<std::string>{"ctl___31mred_gnp.txt", "ok.txt"}));
  EXPECT_TRUE(result->skipped.empty()) << reasons(*result).front();
  EXPECT_EQ(read(destination("controls") / "ctl___31mred_gnp.txt"), "odd");
  EXPECT_EQ(read(destination("controls") / "ok.txt"), "fine");
  // The archive itself is left as it was.
  EXPECT_EQ(read(zip), flagged);
}

// A link planted at the destination: nothing is written through it and its target is no root.
TEST_F(TailorUnzipTest, LinkedDestinationIsRefused) {
  const fs::path outside = m_temp / "outside";
  fs::create_directories(outside);
  fs::create_directories(m_base / "expanded");
  // The link sits exactly where the expander would make its folder, and `outside` is not below any
  // root.
  fs::create_symlink(outside, destination("evil"));
  StoredZipWriter zip;
  zip.add("planted.txt", "x");
  auto result = expand(archive("a.zip", zip.finish()), "evil");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "create " + destination("evil").string() + ": refusing to follow a link");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(m_roots.covers(outside));

  // The same for a link one level up: "expanded" itself.
  fs::remove_all(m_base / "expanded");
  // remove_all deleted the "evil" link without following it, so `outside` is still there for this
  // link to point to.
  fs::create_symlink(outside, m_base / "expanded");
  auto above = expand(archive("a.zip", zip.finish()), "fresh");
  ASSERT_FALSE(above);
  // The message names the component that is the link, here the parent, and not the destination
  // below it.
  EXPECT_EQ(above.error(), "create " + (m_base / "expanded").string() + ": refusing to follow a link");
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(TailorUnzipTest, SameIdKeepsEarlierFiles) {
  StoredZipWriter first, second;
  first.add("one.txt", "1");
  second.add("two.txt", "2");
  ASSERT_TRUE(expand(archive("1.zip", first.finish())));
  auto again = expand(archive("2.zip", second.finish()));
  ASSERT_TRUE(again);
  // The result lists what this run wrote, not everything in the folder, although one.txt from the
  // first run is still there.
  ASSERT_EQ(again->files.size(), 1u);
  EXPECT_EQ(again->files[0].name, "two.txt");
  EXPECT_TRUE(fs::exists(destination() / "one.txt"));
  EXPECT_EQ(again->to_json()["destPath"], destination().string());
}

}  // namespace
}  // namespace halyx
