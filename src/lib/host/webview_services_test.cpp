#include "host/webview_services.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/app_data_folder.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;

TEST(Downloads, SuggestedNamesStayPlainFileNames) {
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

TEST(Downloads, AnExistingFileIsNeverOverwritten) {
  const testing::TempFolder temp;
  const fs::path& folder = temp.path();
  std::ofstream(folder / "export.json") << "old";
  std::ofstream(folder / "export (1).json") << "old";
  EXPECT_EQ(unique_download_path(folder, "export.json"), folder / "export (2).json");
  EXPECT_EQ(unique_download_path(folder, "other.json"), folder / "other.json");
}

TEST(Drops, UriListsGiveLocalPathsOnly) {
  EXPECT_EQ(paths_of_uri_list("file:///tmp/a%20b.txt\r\n# comment\r\nhttps://x.test/\r\nfile:///c\r\n"),
            (std::vector<std::string>{"/tmp/a b.txt", "/c"}));
}

}  // namespace
}  // namespace halyx
