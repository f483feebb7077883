#pragma once
// RAII owners of libcurl handles. Safe to use from any thread; each handle belongs to one call.

#include <curl/curl.h>

#include <memory>
#include <string>

#include "common/result.h"

namespace halyx {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A header list that owns its nodes.
class CurlHeaderList {
 public:
  Result<void> append(const std::string& line);
  curl_slist* get() const { return m_list.get(); }

 private:
  std::unique_ptr<curl_slist, CurlListDeleter> m_list;
};

// A fresh easy handle; libcurl's global state is set up once per process before the first one.
Result<CurlEasy> make_curl_easy();

// The text of a failed transfer: the pieces of the handle's error buffer and of libcurl's text for
// the code (split at ": "), each piece once, joined by ": "; "no further detail" when both are empty.
std::string curl_failure_detail(CURLcode code, const char* error_buffer);

}  // namespace halyx
