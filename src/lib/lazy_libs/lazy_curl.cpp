// The libcurl functions the shell calls, defined here so that no program links libcurl (and with
// it TLS, LDAP, SSH and Kerberos libraries) at start-up: each forwards to the library opened on
// the first call (curl_library.h). The signatures are libcurl's own, from <curl/curl.h>.

#include <cstdarg>

#include "lazy_libs/curl_library.h"

using halyx::process_curl;

extern "C" {

CURLcode curl_global_init(long flags) {
  return process_curl().global_init(flags);
}

CURL* curl_easy_init(void) {
  return process_curl().easy_init();
}

void curl_easy_cleanup(CURL* handle) {
  process_curl().easy_cleanup(handle);
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  std::va_list value;
  va_start(value, option);
  const CURLcode code = process_curl().easy_setopt(handle, option, value);
  va_end(value);
  return code;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  std::va_list value;
  va_start(value, info);
  const CURLcode code = process_curl().easy_getinfo(handle, info, value);
  va_end(value);
  return code;
}

CURLcode curl_easy_perform(CURL* handle) {
  return process_curl().easy_perform(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  return process_curl().easy_strerror(code);
}

void curl_free(void* memory) {
  process_curl().free_memory(memory);
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
  return process_curl().slist_append(list, line);
}

void curl_slist_free_all(curl_slist* list) {
  process_curl().slist_free_all(list);
}

CURLU* curl_url(void) {
  return process_curl().url();
}

void curl_url_cleanup(CURLU* url) {
  process_curl().url_cleanup(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  return process_curl().url_get(url, part, text, flags);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return process_curl().url_set(url, part, text, flags);
}

}  // extern "C"
