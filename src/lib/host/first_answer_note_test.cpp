/*
 * Checks, through a real file in a temporary folder, that the note writes a wall-clock time on the
 * first answer and nothing on later ones.
 */
#include "host/first_answer_note.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/app_data_folder.h"

namespace halyx {
namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FirstAnswerNote, WritesTheFirstAnswersTimeOnce) {
  const testing::TempFolder temp;
  const auto file = temp.path() / "first-answer";
  FirstAnswerNote note(file.string());
  note.note();
  const std::string first = contents(file);
  ASSERT_FALSE(first.empty());
  const double ms = std::stod(first);
  EXPECT_GT(ms, 1.6e12);  // wall-clock milliseconds since the epoch, not a monotonic count
  // With the file gone, a second write would show itself by creating it again, which is clearer
  // than comparing two times that might be equal.
  std::filesystem::remove(file);
  note.note();
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace halyx
