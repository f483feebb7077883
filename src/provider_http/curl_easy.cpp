#include "provider_http/curl_easy.h"

#include <vector>

#include "lazy_libs/curl_library.h"

namespace halyx {

Result<void> CurlHeaderList::append(const std::string& line) {
  curl_slist* grown = curl_slist_append(m_list.get(), line.c_str());
  if (!grown) return fail("out of memory building request headers");
  m_list.release();
  m_list.reset(grown);
  return {};
}

Result<CurlEasy> make_curl_easy() {
  const CURLcode global_result = curl_process_setup();
  if (global_result != CURLE_OK) return fail(curl_easy_strerror(global_result));
  CurlEasy handle(curl_easy_init());
  if (!handle) return fail("could not create an HTTP client");
  return handle;
}

std::string curl_failure_detail(CURLcode code, const char* error_buffer) {
  std::vector<std::string> parts;
  auto add = [&parts](std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return;
    for (const auto& seen : parts)
      if (seen == text) return;
    parts.push_back(std::move(text));
  };
  if (error_buffer) add(error_buffer);
  add(curl_easy_strerror(code));
  if (parts.empty()) return "no further detail";
  std::string joined = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) joined += ": " + parts[i];
  return joined;
}

}  // namespace halyx
