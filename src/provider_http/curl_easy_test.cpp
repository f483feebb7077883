/*
 * Checks case by case that the failure text names each piece once, whether the error buffer
 * repeats the code's text, differs from it, is empty or is null.
 */
#include "provider_http/curl_easy.h"

#include <gtest/gtest.h>

namespace halyx {
namespace {

struct DetailCase {
  const char* name;
  CURLcode code;
  const char* buffer;
  // The whole expected text, compared exactly.
  std::string detail;
};

// libcurl's own text for CURLE_COULDNT_CONNECT, as curl_easy_strerror gives it.
const std::string k_couldnt_connect = curl_easy_strerror(CURLE_COULDNT_CONNECT);

TEST(CurlFailureDetail, EachPieceOnce) {
  const DetailCase cases[] = {
      {"buffer ending with the code's text", CURLE_COULDNT_CONNECT,
       "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
       "Failed to connect to 127.0.0.1 port 9 after 0 ms: " + k_couldnt_connect},
      {"buffer equal to the code's text", CURLE_COULDNT_CONNECT, "Couldn't connect to server\n", k_couldnt_connect},
      {"buffer naming another cause", CURLE_COULDNT_CONNECT, "Connection refused",
       "Connection refused: " + k_couldnt_connect},
      {"a piece repeated inside the buffer", CURLE_COULDNT_CONNECT, "host down: host down",
       "host down: " + k_couldnt_connect},
      {"empty buffer", CURLE_COULDNT_CONNECT, "", k_couldnt_connect},
      {"no buffer", CURLE_COULDNT_CONNECT, nullptr, k_couldnt_connect},
  };
  // The buffers above spell out libcurl's wording by hand, so this stops the test first if the
  // linked libcurl words it differently; otherwise cases would fail for a reason unrelated to the
  // joining.
  ASSERT_EQ(k_couldnt_connect, "Couldn't connect to server");
  for (const auto& c : cases) EXPECT_EQ(curl_failure_detail(c.code, c.buffer), c.detail) << c.name;
}

}  // namespace
}  // namespace halyx
