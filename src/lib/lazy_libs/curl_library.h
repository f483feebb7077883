#pragma once
// libcurl's functions as the shell calls them, from a library opened on the first call. Each
// member answers what libcurl answers; while the library cannot be loaded, it answers the failure
// the function itself reports (CURLE_FAILED_INIT, a null handle, CURLUE_BAD_HANDLE), and
// easy_strerror the reason, so the caller's own error path shows it. Safe from any thread.

#include <curl/curl.h>

#include <cstdarg>
#include <string>

#include "lazy_libs/lazy_library.h"

namespace halyx {

inline constexpr const char* k_curl_soname = "libcurl.so.4";

// The type of an option's value, read from the option's number as curl.h numbers them.
enum class CurlOptionType { Long, Pointer, Function, Offset, Blob, Unknown };
CurlOptionType curl_option_type(CURLoption option);

class CurlLibrary {
 public:
  explicit CurlLibrary(std::string soname) : m_library(std::move(soname)) {}

  CURLcode global_init(long flags);
  CURL* easy_init();
  void easy_cleanup(CURL* handle);
  // The value is the one argument after the option, of the option's type; an option outside
  // libcurl's type ranges answers CURLE_BAD_FUNCTION_ARGUMENT and reads nothing.
  CURLcode easy_setopt(CURL* handle, CURLoption option, std::va_list value);
  // The value is one pointer, as for every CURLINFO.
  CURLcode easy_getinfo(CURL* handle, CURLINFO info, std::va_list value);
  CURLcode easy_perform(CURL* handle);
  const char* easy_strerror(CURLcode code);
  void free_memory(void* memory);
  curl_slist* slist_append(curl_slist* list, const char* line);
  void slist_free_all(curl_slist* list);
  CURLU* url();
  void url_cleanup(CURLU* url);
  CURLUcode url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags);
  CURLUcode url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags);

 private:
  struct Functions {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_free) free_memory = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
  };
  // The resolved functions, or nullptr when the library is missing.
  const Functions* functions();

  LazyLibrary m_library;
  Functions m_functions;
};

// The process's libcurl, behind the C definitions every program links in place of the library.
CurlLibrary& process_curl();

// libcurl's global state, set up with the defaults on the first call from any caller; every call
// answers that one setup's result.
CURLcode curl_process_setup();

}  // namespace halyx
