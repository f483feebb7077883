#include "lazy_libs/lazy_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "lazy_libs/curl_library.h"
#include "lazy_libs/zip_library.h"

namespace halyx {
namespace {

bool is_loaded(const char* soname) {
  return ::dlopen(soname, RTLD_NOW | RTLD_NOLOAD) != nullptr;
}

// Read before main and before any test runs: a program linked against a library has it loaded
// by then.
const bool k_curl_loaded_at_start = is_loaded(k_curl_soname);
const bool k_zip_loaded_at_start = is_loaded(k_zip_soname);

TEST(LazyLibrary, EachLibraryIsLoadedOnlyByItsFirstCall) {
  EXPECT_FALSE(k_curl_loaded_at_start);
  EXPECT_FALSE(k_zip_loaded_at_start);
  EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
  EXPECT_TRUE(is_loaded(k_curl_soname));
  zip_error_t error;
  zip_error_init_with_code(&error, ZIP_ER_NOENT);
  EXPECT_STREQ(zip_error_strerror(&error), "No such file");
  zip_error_fini(&error);
  EXPECT_TRUE(is_loaded(k_zip_soname));
}

// A library of another make or version, lacking one of the functions, is not used at all.
TEST(LazyLibrary, ALibraryWithoutOneOfTheFunctionsCountsAsMissing) {
  CurlLibrary curl("libc.so.6");
  EXPECT_EQ(curl.global_init(CURL_GLOBAL_DEFAULT), CURLE_FAILED_INIT);
  EXPECT_STREQ(curl.easy_strerror(CURLE_OK), "could not load libc.so.6: it has no curl_global_init");
  ZipLibrary zip("libc.so.6");
  int error = 0;
  EXPECT_EQ(zip.open("archive.zip", ZIP_RDONLY, &error), nullptr);
  EXPECT_EQ(error, ZIP_ER_INTERNAL);
  EXPECT_STREQ(zip.strerror(nullptr), "could not load libc.so.6: it has no zip_open");
}

}  // namespace
}  // namespace halyx
