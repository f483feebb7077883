/*
 * Creates libcurl handles, grows header lists and turns a failed transfer's code and error buffer
 * into one line of text. A handle is made only once the process-wide setup has succeeded, and
 * failures come back as results with a text.
 */
#include "provider_http/curl_easy.h"

#include <string_view>
#include <vector>

#include "lazy_libs/curl_library.h"

namespace halyx {
namespace {

constexpr std::string_view k_detail_separator = ": ";

}  // namespace

Result<void> CurlHeaderList::append(const std::string& line) {
  curl_slist* grown = curl_slist_append(m_list.get(), line.c_str());
  if (!grown) return fail("out of memory building request headers");
  // curl_slist_append returns the same head once the list has a node, so the old pointer is
  // released first; a plain reset would free the nodes just extended. On the failure above, the
  // old list stays owned.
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
  auto add_piece = [&parts](std::string_view piece) {
    while (!piece.empty() && (piece.back() == '\n' || piece.back() == ' ')) piece.remove_suffix(1);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    if (piece.empty()) return;
    for (const auto& seen : parts)
      if (seen == piece) return;
    parts.emplace_back(piece);
  };
  // libcurl's error buffer often ends with the code's own text ("…after 0 ms: Couldn't connect to
  // server"): compared piece by piece, that text is given once.
  auto add = [&add_piece](std::string_view text) {
    for (std::size_t at = text.find(k_detail_separator); at != std::string_view::npos;
         at = text.find(k_detail_separator)) {
      add_piece(text.substr(0, at));
      text.remove_prefix(at + k_detail_separator.size());
    }
    add_piece(text);
  };
  // The buffer goes first, so its text leads: "host down: host down" with a code text of "Couldn't
  // connect to server" gives "host down: Couldn't connect to server".
  if (error_buffer) add(error_buffer);
  add(curl_easy_strerror(code));
  if (parts.empty()) return "no further detail";
  std::string joined = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) joined += std::string(k_detail_separator) + parts[i];
  return joined;
}

}  // namespace halyx
