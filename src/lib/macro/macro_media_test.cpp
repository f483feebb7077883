#include "macro/macro_media.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "macro/macro_commands.h"
#include "testing/app_data_folder.h"
#include "testing/command_caller.h"
#include "testing/link_swap_race.h"

namespace halyx {
namespace {

namespace fs = std::filesystem;

class MacroMediaTest : public testing::AppDataTest {
 protected:
  CallOutcome save(const std::string& id, std::uint32_t seq, const Json& bytes = Json::parse("[1,2,255]")) {
    return m_caller.call("save_macro_media", {{"recordingId", id}, {"seq", seq}, {"bytes", bytes}});
  }
  CallOutcome load(const std::string& ref) { return m_caller.call("load_macro_media", {{"mediaRef", ref}}); }
  CallOutcome remove(const std::string& id) { return m_caller.call("delete_macro_media", {{"recordingId", id}}); }
  static std::string error_of(const CallOutcome& outcome) { return outcome ? "(succeeded)" : outcome.error(); }
  fs::path media() const { return m_data / "macro-media"; }

  testing::CommandCaller m_caller{bind_macro_commands};
};

TEST_F(MacroMediaTest, SavedThumbnailsLoadBackPrivateAndOverwritten) {
  auto saved = save("rec-1_A", 3);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->json(), "macro-media/rec-1_A/3.jpg");
  ASSERT_TRUE(save("rec-1_A", 3, Json::parse("[9,8]")));  // the second save of step 3 wins
  EXPECT_EQ(load("macro-media/rec-1_A/3.jpg")->json(), Json::array({9, 8}));
  EXPECT_EQ(load("macro-media/rec-1_A/003.jpg").error(),
            "read " + (media() / "rec-1_A" / "003.jpg").string() + ": No such file or directory");
  ASSERT_TRUE(save("rec-1_A", 7, Json::array()));
  EXPECT_EQ(load("macro-media/rec-1_A/007.jpg").error(),
            "read " + (media() / "rec-1_A" / "007.jpg").string() + ": No such file or directory");
  fs::rename(media() / "rec-1_A" / "7.jpg", media() / "rec-1_A" / "007.jpg");
  EXPECT_EQ(load("macro-media/rec-1_A/007.jpg")->json(), Json::array());  // leading zeros name exactly that file

  struct stat info {};
  ASSERT_EQ(::stat((media() / "rec-1_A" / "3.jpg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  for (const auto& folder : {media(), media() / "rec-1_A"}) {
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(MacroMediaTest, BadIdsAndReferencesAreRefusedAndNothingIsWritten) {
  for (const std::string& id : std::vector<std::string>{"", "a.b", "a/b", "..", "x y", "\xc3\xa9"}) {
    EXPECT_EQ(error_of(save(id, 1)), "invalid recording id: " + id);
    EXPECT_EQ(error_of(remove(id)), "invalid recording id: " + id);
  }
  EXPECT_FALSE(fs::exists(media()));
  for (const std::string& ref :
       std::vector<std::string>{"macro-media/r/.jpg", "macro-media/r/1.png", "macro-media/r/1.jpg/x", "media/r/1.jpg",
                                "macro-media/r/1", "macro-media/r/-1.jpg", "macro-media//1.jpg",
                                "macro-media/a.b/1.jpg", "macro-media/r", "", "macro-media/r/1a.jpg"})
    EXPECT_EQ(error_of(load(ref)), "invalid media ref: " + ref) << ref;
}

TEST_F(MacroMediaTest, DeletingRemovesTheFolderAndAbsenceIsSuccess) {
  EXPECT_TRUE(remove("never-recorded"));
  ASSERT_TRUE(save("r1", 1));
  ASSERT_TRUE(save("r1", 2));
  ASSERT_TRUE(save("r2", 1));
  EXPECT_TRUE(remove("r1"));
  EXPECT_FALSE(fs::exists(media() / "r1"));
  EXPECT_TRUE(fs::exists(media() / "r2" / "1.jpg"));
}

TEST_F(MacroMediaTest, PlantedLinksAreNeverFollowed) {
  const fs::path outside = m_temp / "outside";
  fs::create_directories(outside / "r");
  write(outside / "r" / "1.jpg", "secret");
  fs::create_directories(m_data);
  fs::create_directory_symlink(outside, media());
  EXPECT_EQ(error_of(save("r", 2)), "create " + media().string() + ": refusing to follow a link");
  EXPECT_EQ(error_of(load("macro-media/r/1.jpg")),
            "read " + (media() / "r" / "1.jpg").string() + ": refusing to follow a link");
  EXPECT_EQ(error_of(remove("r")), "delete " + (media() / "r").string() + ": refusing to follow a link");
  EXPECT_EQ(testing::read_file(outside / "r" / "1.jpg"), "secret");
  EXPECT_FALSE(fs::exists(outside / "r" / "2.jpg"));
}

// A link swapped in for the recording's folder while thumbnails are saved leads none outside.
TEST_F(MacroMediaTest, ALinkSwappedInForTheRecordingFolderWhileSavingLeadsNoFileOutside) {
  ASSERT_TRUE(save("rec", 0));
  const auto count = testing::race_link_swap(media() / "rec", m_temp / "outside", [&](int n) {
    return save("rec", static_cast<std::uint32_t>(n)).has_value();
  });
  EXPECT_EQ(count.outside, 0);
  EXPECT_GT(count.saved, 0);
  EXPECT_GT(count.refused, 0);
  RecordProperty("outside", count.outside);
  RecordProperty("saved", count.saved);
}

}  // namespace
}  // namespace halyx
