/*
 * Checks what ZipLibrary answers when its shared library cannot be loaded: every call below
 * returns its own failure value, and the loader's message stays readable through the error text
 * functions.
 */
#include "lazy_libs/zip_library.h"

#include <gtest/gtest.h>

namespace halyx {
namespace {

constexpr const char* k_missing_text =
    "could not load libdoesnotexist.so.0: cannot open shared object file: No such file or directory";

TEST(ZipLibrary, AMissingLibraryAnswersEachFunctionsFailure) {
  ZipLibrary zip("libdoesnotexist.so.0");
  int error = 0;
  EXPECT_EQ(zip.open("archive.zip", ZIP_RDONLY, &error), nullptr);
  EXPECT_EQ(error, ZIP_ER_INTERNAL);
  // Cleared so that the next check proves fdopen stores the code itself and does not just see what
  // open left there.
  error = 0;
  EXPECT_EQ(zip.fdopen(0, ZIP_RDONLY, &error), nullptr);
  EXPECT_EQ(error, ZIP_ER_INTERNAL);
  // With a null error pointer the code has nowhere to go, so the null result alone tells of the
  // failure.
  EXPECT_EQ(zip.open("archive.zip", ZIP_RDONLY, nullptr), nullptr);
  // The text a caller builds from the open's code names the reason.
  zip_error_t reason;
  zip.error_init_with_code(&reason, error);
  EXPECT_EQ(reason.zip_err, ZIP_ER_INTERNAL);
  EXPECT_STREQ(zip.error_strerror(&reason), k_missing_text);
  zip.error_fini(&reason);
  EXPECT_STREQ(zip.strerror(nullptr), k_missing_text);
  EXPECT_STREQ(zip.file_strerror(nullptr), k_missing_text);
  zip_stat_t stat;
  // A bit is set first so that the check for 0 proves stat_init clears the field even without the
  // library.
  stat.valid = ZIP_STAT_SIZE;
  zip.stat_init(&stat);
  EXPECT_EQ(stat.valid, 0u);
  char buffer[4];
  EXPECT_EQ(zip.get_num_entries(nullptr, 0), -1);
  EXPECT_EQ(zip.get_name(nullptr, 0, 0), nullptr);
  EXPECT_EQ(zip.stat_index(nullptr, 0, 0, &stat), -1);
  EXPECT_EQ(zip.fopen_index(nullptr, 0, 0), nullptr);
  EXPECT_EQ(zip.fread(nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(zip.fclose(nullptr), ZIP_ER_INTERNAL);
  EXPECT_EQ(zip.source_buffer(nullptr, buffer, sizeof buffer, 0), nullptr);
  EXPECT_EQ(zip.file_add(nullptr, "a.txt", nullptr, 0), -1);
  EXPECT_EQ(zip.set_file_compression(nullptr, 0, ZIP_CM_DEFLATE, 9), -1);
  EXPECT_EQ(zip.close(nullptr), -1);
  zip.discard(nullptr);
}

}  // namespace
}  // namespace halyx
