/*
 * Sends one HEAD request with libcurl and answers the status and headers as JSON. The URL is
 * checked against the origin before any client is made; then libcurl feeds header lines to an
 * AnswerHeaders object on the caller's stack, which is read once the blocking transfer ends. A
 * refused URL, a failed transfer or a 3xx status comes back as a failure text.
 */
#include "provider_http/native_fetch_head.h"

#include <fmt/format.h>

#include <array>
#include <string>

#include "app/app_context.h"
#include "provider_http/answer_headers.h"
#include "provider_http/curl_easy.h"

namespace halyx {
namespace {

size_t on_header(char* data, size_t size, size_t count, void* user) {
  static_cast<AnswerHeaders*>(user)->add_line(std::string_view(data, size * count));
  // Returning any other count would make libcurl abort the transfer.
  return size * count;
}

size_t discard_body(char*, size_t size, size_t count, void*) {
  return size * count;
}

}  // namespace

std::string installer_moved_text(int status) {
  return fmt::format("Installer moved (HTTP {}); check again later.", status);
}

Result<Json> native_fetch_head(std::string_view url, std::optional<std::uint64_t> timeout_ms) {
  return fetch_head_under_origin(url, timeout_ms, k_maker_origin);
}

Result<Json> fetch_head_under_origin(std::string_view url, std::optional<std::uint64_t> timeout_ms,
                                     std::string_view origin) {
  // A byte-for-byte prefix test, so letter case and a leading space matter. The origin has to end
  // with a slash, or a longer host name that starts with the same letters would pass.
  if (!url.starts_with(origin)) return fail(fmt::format("native_fetch_head only accepts {} URLs", origin));
  const std::uint64_t total_ms = timeout_ms.value_or(k_fetch_head_default_timeout_ms);

  auto made = make_curl_easy();
  if (!made) return fail(made.error());
  CURL* curl = made->get();
  CurlHeaderList headers;
  if (auto r = headers.append("Cache-Control: no-cache"); !r) return fail(r.error());

  // libcurl needs a terminated string, which a view does not promise.
  const std::string target(url);
  AnswerHeaders head;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect could lead anywhere (an address on the user's network among them): none is followed.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // libcurl treats 0 as "no time-out"; a given 0 means "at once", so it is at least 1 ms.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total_ms == 0 ? 1 : total_ms));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer.data());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) return fail(curl_failure_detail(code, error_buffer.data()));

  // Other statuses, 404 and 500 included, count as answers; the caller reads them from the reply.
  if (head.status() >= 300 && head.status() < 400) return fail(installer_moved_text(head.status()));
  Json answer = Json::object();
  answer["status"] = head.status();
  answer["headers"] = head.headers();
  return answer;
}

}  // namespace halyx
