/*
 * Exercises the asset catalog on small in-memory tables: lookup and MIME types, sharing between
 * requests and threads, the kept-copy budget and damaged data. Most checks rest on how long a
 * returned body stays alive, since the catalog holds only a weak reference until a file is asked
 * for again. Comparing body pointers shows that a copy is shared, and decoded_count shows how
 * often the decoder produced one. Each test fills its fixture before it calls catalog(), and the
 * fixture stays alive as long as the catalog that points into it.
 */
#include "app/embedded_assets.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/embedded_assets_fixture.h"

namespace halyx {
namespace {

using testing::AssetFixture;
using testing::large_text;

TEST(AssetCatalog, ServesEachFileDecodedWithItsType) {
  AssetFixture fixture;
  const std::string large = large_text();
  fixture.add("/index.html", "<!doctype html><p>hello</p>");
  fixture.add("/assets/app.js", large);
  // An empty file must be served as an empty body, which is different from the nullopt of a
  // missing file.
  fixture.add("/assets/empty.css", "");
  const AssetCatalog catalog = fixture.catalog();

  struct Case {
    std::string_view path;
    const std::string* body;
    std::string_view mime;
  };
  const std::string index = "<!doctype html><p>hello</p>", empty;
  for (const Case& c :
       {Case{"/", &index, "text/html"}, Case{"", &index, "text/html"}, Case{"/index.html", &index, "text/html"},
        Case{"/assets/app.js", &large, "text/javascript"}, Case{"/assets/empty.css", &empty, "text/css"}}) {
    auto served = catalog.serve(c.path);
    ASSERT_TRUE(served) << c.path;
    ASSERT_TRUE(served->body) << c.path;
    EXPECT_EQ(*served->body, *c.body) << c.path;
    EXPECT_EQ(served->mime_type, c.mime) << c.path;
  }
  // Paths are matched whole and are not normalised: a trailing slash, a missing leading slash or a
  // ".." segment makes a different name, even where a file system would reach the same file.
  for (std::string_view missing : {"/assets", "/index.htm", "/assets/app.js/", "index.html", "/../index.html"})
    EXPECT_FALSE(catalog.serve(missing)) << missing;
}

TEST(AssetCatalog, DecodesAFileOnceAndSharesItWithEveryRequest) {
  AssetFixture fixture;
  fixture.add("/index.html", "<p>page</p>");
  fixture.add("/assets/app.js", large_text());
  const AssetCatalog catalog = fixture.catalog();
  EXPECT_EQ(catalog.decoded_count(), 0u);

  // Holding this result keeps the weak reference alive, so the first thread to follow finds the
  // live copy, and as the second request it also makes the catalog keep it. Without the variable
  // the body would be freed at once and a second decode would be needed.
  const auto first = catalog.serve("/assets/app.js");
  ASSERT_TRUE(first);
  std::vector<std::thread> threads;
  std::vector<const std::string*> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = catalog.serve("/assets/app.js")->body.get(); });
  for (auto& thread : threads) thread.join();
  for (const std::string* body : seen) EXPECT_EQ(body, first->body.get());
  EXPECT_EQ(catalog.decoded_count(), 1u);

  ASSERT_TRUE(catalog.serve("/"));
  // One decode for the script and one for the page, as each file has its own slot.
  EXPECT_EQ(catalog.decoded_count(), 2u);
}

// Nothing forces the threads to overlap, and the result must be the same either way. A thread that
// comes after the first store finds the live copy, and threads that decoded in parallel drop their
// own result for the stored one, which is not counted as another decode.
TEST(AssetCatalog, ThreadsRacingOnAFreshFileAllGetOneKeptCopy) {
  AssetFixture fixture;
  fixture.add("/assets/app.js", large_text());
  const AssetCatalog catalog = fixture.catalog();
  std::vector<std::thread> threads;
  // Owning pointers rather than raw ones: they keep the body alive until the comparisons, whatever
  // the order in which the threads finish.
  std::vector<std::shared_ptr<const std::string>> seen(6);
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = catalog.serve("/assets/app.js")->body; });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(catalog.decoded_count(), 1u);
  EXPECT_EQ(catalog.serve("/assets/app.js")->body, seen[0]);
  for (const auto& body : seen) EXPECT_EQ(*body, *seen[0]);
}

TEST(AssetCatalog, KeepsACopyOnlyOfAFileFetchedAgain) {
  AssetFixture fixture;
  const std::string large = large_text();
  fixture.add("/index.html", "<p>page</p>");
  fixture.add("/assets/app.js", large);
  const AssetCatalog catalog = fixture.catalog();

  // Fetched once and streamed: nothing stays behind.
  EXPECT_EQ(*catalog.serve("/")->body, "<p>page</p>");
  // The temporary result dies at the end of the statement, and the only owner of the body goes
  // with it.
  EXPECT_EQ(*catalog.serve("/assets/app.js")->body, large);
  EXPECT_EQ(catalog.kept_bytes(), 0u);
  EXPECT_EQ(catalog.decoded_count(), 2u);

  // Fetched again: decoded once more and kept, so every later request shares that copy.
  const auto second = catalog.serve("/assets/app.js");
  // One decode of the page and two of the script, whose first copy had expired.
  EXPECT_EQ(catalog.decoded_count(), 3u);
  EXPECT_EQ(catalog.kept_bytes(), large.size());
  for (int request = 0; request < 5; ++request) EXPECT_EQ(catalog.serve("/assets/app.js")->body, second->body);
  EXPECT_EQ(catalog.decoded_count(), 3u);
}

TEST(AssetCatalog, KeepsCopiesOnlyWithinItsBudget) {
  AssetFixture fixture;
  const std::string large = large_text();
  fixture.add("/assets/big.js", large);
  fixture.add("/assets/small.js", "let small = 1;");
  // One byte short of the large file, so it is refused even while nothing else is kept.
  const AssetCatalog tight = fixture.catalog(large.size() - 1);

  for (int request = 0; request < 4; ++request) {
    EXPECT_EQ(*tight.serve("/assets/big.js")->body, large);
    EXPECT_EQ(*tight.serve("/assets/small.js")->body, "let small = 1;");
  }
  // Too big for the budget, the large file is decoded on every request; the small one is kept.
  EXPECT_EQ(tight.kept_bytes(), std::string("let small = 1;").size());
  // The large file costs four decodes in four rounds. The small one costs two: its first copy
  // expires, its second is kept and serves rounds three and four.
  EXPECT_EQ(tight.decoded_count(), 4u + 2u);
}

TEST(AssetCatalog, StoredBytesThatDoNotDecodeToTheRecordedSizeAreNotServed) {
  AssetFixture fixture;
  fixture.add("/index.html", "<p>page</p>");
  fixture.add("/short.js", "let a = 1;");
  fixture.add("/broken.js", "let b = 2;");
  // Entries stand in the order they were added, so index 1 is "/short.js" and index 2 is
  // "/broken.js". The first now records 15 bytes for a stream that yields 10.
  fixture.entries[1].size += 5;                     // the table promises more than the stream holds
  fixture.blob[fixture.entries[2].offset] ^= 0xff;  // damaged stored bytes
  fixture.entries[2].compressed_size -= 1;
  const AssetCatalog catalog = fixture.catalog();
  // The second attempt would be the one to keep a copy, so it shows that a failed decode leaves
  // nothing behind to be served later.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(catalog.serve("/short.js"));
    EXPECT_FALSE(catalog.serve("/broken.js"));
  }
  // Only a decode whose result was stored is counted.
  EXPECT_EQ(catalog.decoded_count(), 0u);
  auto good = catalog.serve("/");
  ASSERT_TRUE(good);
  EXPECT_EQ(*good->body, "<p>page</p>");
}

// "/app.js.map" is the telling case: ".js" stands in the middle of the name and must not decide
// the type.
TEST(MimeTypeFor, NamesTheTypeByTheLastExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/a/b.mjs", "text/javascript"},
      {"/x.min.css", "text/css"},
      {"/font.woff2", "font/woff2"},
      {"/font.woff", "font/woff"},
      {"/app.js.map", "application/json"},
      {"/logo.svg", "image/svg+xml"},
      {"/data.bin", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

}  // namespace
}  // namespace halyx
