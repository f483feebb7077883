/*
 * Tests the libcurl forwarding from three sides: a library that does not exist, the sorting of
 * option numbers into value types, and a real transfer against a scripted local server. The two
 * variadic helpers build the va_list that the members under test expect. The transfer test uses
 * the shared process_curl instance, while the missing-library test makes its own so that its
 * failed load stays apart.
 */
#include "lazy_libs/curl_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/scripted_http_server.h"

namespace halyx {
namespace {

using testing::http_answer;
using testing::ScriptedConnection;
using testing::ScriptedHttpServer;

// The part after the first colon and space is the loader's own dlerror wording; LazyLibrary::open
// puts only "could not load " before it.
constexpr const char* k_missing_text =
    "could not load libdoesnotexist.so.0: cannot open shared object file: No such file or directory";

// The value's type is lost in the variadic call, so callers must pass just what the option reads:
// 1L rather than 1, and a cast for curl_off_t.
CURLcode set_option(CurlLibrary& library, CURL* handle, CURLoption option, ...) {
  std::va_list value;
  va_start(value, option);
  const CURLcode code = library.easy_setopt(handle, option, value);
  va_end(value);
  return code;
}

CURLcode get_info(CurlLibrary& library, CURL* handle, CURLINFO info, ...) {
  std::va_list value;
  va_start(value, info);
  const CURLcode code = library.easy_getinfo(handle, info, value);
  va_end(value);
  return code;
}

// The body may arrive in several pieces, so each is appended. Returning fewer bytes than were
// given would make libcurl abort the transfer with a write error.
std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

TEST(CurlLibrary, AMissingLibraryAnswersEachFunctionsFailure) {
  CurlLibrary curl("libdoesnotexist.so.0");
  EXPECT_EQ(curl.global_init(CURL_GLOBAL_DEFAULT), CURLE_FAILED_INIT);
  EXPECT_EQ(curl.easy_init(), nullptr);
  EXPECT_EQ(set_option(curl, nullptr, CURLOPT_URL, "http://127.0.0.1/"), CURLE_FAILED_INIT);
  // The 7 is a marker: finding it unchanged afterwards shows that a failed call writes nothing
  // through the pointer.
  long status = 7;
  EXPECT_EQ(get_info(curl, nullptr, CURLINFO_RESPONSE_CODE, &status), CURLE_FAILED_INIT);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(curl.easy_perform(nullptr), CURLE_FAILED_INIT);
  EXPECT_STREQ(curl.easy_strerror(CURLE_FAILED_INIT), k_missing_text);
  EXPECT_EQ(curl.slist_append(nullptr, "Accept: */*"), nullptr);
  EXPECT_EQ(curl.url(), nullptr);
  char* part = nullptr;
  EXPECT_EQ(curl.url_set(nullptr, CURLUPART_URL, "http://127.0.0.1/", 0), CURLUE_BAD_HANDLE);
  EXPECT_EQ(curl.url_get(nullptr, CURLUPART_HOST, &part, 0), CURLUE_BAD_HANDLE);
  EXPECT_EQ(part, nullptr);
  // Releasing what could never have been made is harmless.
  curl.easy_cleanup(nullptr);
  curl.slist_free_all(nullptr);
  curl.url_cleanup(nullptr);
  curl.free_memory(nullptr);
}

TEST(CurlLibrary, AnOptionsNumberSaysTheTypeOfItsValue) {
  struct Case {
    CURLoption option;
    CurlOptionType type;
  };
  // The last two rows mark the upper edge: 49999 is still a blob, while 50000 belongs to no type.
  const std::vector<Case> cases = {
      {CURLOPT_NOBODY, CurlOptionType::Long},
      {CURLOPT_TIMEOUT_MS, CurlOptionType::Long},
      {CURLOPT_URL, CurlOptionType::Pointer},
      {CURLOPT_HTTPHEADER, CurlOptionType::Pointer},
      {CURLOPT_WRITEDATA, CurlOptionType::Pointer},
      {CURLOPT_WRITEFUNCTION, CurlOptionType::Function},
      {CURLOPT_HEADERFUNCTION, CurlOptionType::Function},
      {CURLOPT_POSTFIELDSIZE_LARGE, CurlOptionType::Offset},
      {CURLOPT_CAINFO_BLOB, CurlOptionType::Blob},
      {static_cast<CURLoption>(CURLOPTTYPE_BLOB + 9999), CurlOptionType::Blob},
      {static_cast<CURLoption>(CURLOPTTYPE_BLOB + 10000), CurlOptionType::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(curl_option_type(c.option), c.type) << c.option;
}

// Each type range reaches libcurl as the type it reads: a POST of the first three bytes of six
// (long, pointer, offset), the body through the callback (function), the status, length and
// address read back (one pointer each).
TEST(CurlLibrary, ForwardsEachTypeOfOptionAndInfo) {
  // The status 201 and the five bytes of "hello" come back below as the response code, the body
  // and the content length.
  ScriptedHttpServer server(
      [](const std::string&, ScriptedConnection& connection) { connection.send(http_answer(201, "hello")); });
  CurlLibrary& curl = process_curl();
  ASSERT_EQ(curl.global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  CURL* handle = curl.easy_init();
  ASSERT_NE(handle, nullptr);
  const std::string url = server.url("/forward");
  std::string body;
  // The copy flag makes libcurl take its own copy, so this local only has to live through the call
  // that sets it.
  curl_blob no_authority{nullptr, 0, CURL_BLOB_COPY};
  EXPECT_EQ(set_option(curl, handle, CURLOPT_URL, url.c_str()), CURLE_OK);
  EXPECT_EQ(set_option(curl, handle, CURLOPT_POST, 1L), CURLE_OK);
  // libcurl keeps this pointer without copying the bytes, so they must outlive the transfer; a
  // string literal does.
  EXPECT_EQ(set_option(curl, handle, CURLOPT_POSTFIELDS, "abcdef"), CURLE_OK);
  // The size limits the body to "abc" out of "abcdef". Had the offset been read with the wrong
  // type, the request's ending checked below would differ.
  EXPECT_EQ(set_option(curl, handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(3)), CURLE_OK);
  EXPECT_EQ(set_option(curl, handle, CURLOPT_WRITEFUNCTION, keep_body), CURLE_OK);
  EXPECT_EQ(set_option(curl, handle, CURLOPT_WRITEDATA, &body), CURLE_OK);
  EXPECT_EQ(set_option(curl, handle, CURLOPT_CAINFO_BLOB, &no_authority), CURLE_OK);
  // Beyond every range: refused here, where libcurl itself would answer CURLE_UNKNOWN_OPTION.
  EXPECT_EQ(set_option(curl, handle, static_cast<CURLoption>(CURLOPTTYPE_BLOB + 10000), 1L),
            CURLE_BAD_FUNCTION_ARGUMENT);
  // 9999 still lies in the long range, so the option is forwarded and the refusal comes from
  // libcurl itself, unlike the one above.
  EXPECT_EQ(set_option(curl, handle, static_cast<CURLoption>(CURLOPTTYPE_LONG + 9999), 1L), CURLE_UNKNOWN_OPTION);
  ASSERT_EQ(curl.easy_perform(handle), CURLE_OK);
  EXPECT_EQ(body, "hello");
  long status = 0;
  curl_off_t length = 0;
  char* effective = nullptr;
  EXPECT_EQ(get_info(curl, handle, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
  EXPECT_EQ(get_info(curl, handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length), CURLE_OK);
  // The address text belongs to the handle, so it has to be compared before easy_cleanup releases
  // it.
  EXPECT_EQ(get_info(curl, handle, CURLINFO_EFFECTIVE_URL, &effective), CURLE_OK);
  EXPECT_EQ(status, 201);
  EXPECT_EQ(length, 5);
  EXPECT_STREQ(effective, url.c_str());
  curl.easy_cleanup(handle);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("POST /forward HTTP/1.1\r\n"));
  // The blank line ends the headers, so matching it together with "abc" proves that the body is
  // exactly three bytes.
  EXPECT_TRUE(requests[0].ends_with("\r\n\r\nabc"));
}

}  // namespace
}  // namespace halyx
