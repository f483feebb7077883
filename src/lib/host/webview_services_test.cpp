/*
 * Checks three free functions: how a download gets a free file name, which local paths come out of
 * a dropped URI list, and what verdict a navigation address gets. The download test works on real
 * files in a temporary folder, while the other two need nothing but strings.
 */
#include "host/webview_services.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/app_data_folder.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;

TEST(Downloads, AnExistingFileIsNeverOverwritten) {
  const testing::TempFolder temp;
  const fs::path& folder = temp.path();
  std::ofstream(folder / "export.json") << "old";
  // With export.json and export (1).json both taken, the answer must be export (2).json, so
  // numbered candidates have to be checked against the folder as well.
  std::ofstream(folder / "export (1).json") << "old";
  EXPECT_EQ(unique_download_path(folder, "export.json"), folder / "export (2).json");
  EXPECT_EQ(unique_download_path(folder, "other.json"), folder / "other.json");
}

TEST(Drops, UriListsGiveLocalPathsOnly) {
  // Four lines go in and two paths come out in their original order: %20 is decoded to a space,
  // and the comment and the https address are dropped.
  EXPECT_EQ(paths_of_uri_list("file:///tmp/a%20b.txt\r\n# comment\r\nhttps://x.test/\r\nfile:///c\r\n"),
            (std::vector<std::string>{"/tmp/a b.txt", "/c"}));
}

TEST(Navigation, OnlyOurPagesLoadAndFollowableAddressesGoToTheOpenScope) {
  const std::vector<std::pair<std::string, NavigationVerdict>> cases = {
      {"halyx://localhost/index.html", NavigationVerdict::load},
      {"halyx://localhost/settings?tab=1#x", NavigationVerdict::load},
      {"about:srcdoc", NavigationVerdict::load},
      {"blob:halyx://localhost/5f0c-11", NavigationVerdict::download},
      {"blob:https://example.com/5f0c-11", NavigationVerdict::refuse},
      {"https://example.com/", NavigationVerdict::open_externally},
      {"HTTP://example.com/", NavigationVerdict::open_externally},
      {"mailto:someone@example.com", NavigationVerdict::open_externally},
      {"tel:+15550100", NavigationVerdict::open_externally},
      {"halyx://localhost.example.com/", NavigationVerdict::refuse},
      {"halyx://other/index.html", NavigationVerdict::refuse},
      {"file:///etc/passwd", NavigationVerdict::refuse},
      {"about:blank", NavigationVerdict::refuse},
      {"data:text/html,<p>x</p>", NavigationVerdict::refuse},
      {"", NavigationVerdict::refuse},
  };
  for (const auto& [uri, verdict] : cases) EXPECT_EQ(navigation_verdict(uri), verdict) << uri;
}

}  // namespace
}  // namespace halyx
