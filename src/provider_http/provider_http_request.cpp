/*
 * Decodes a JSON record into a provider request and sends it with libcurl, blocking until the
 * answer is whole or the call fails. URL, method and headers are checked before anything is sent.
 * During the transfer two callbacks fill one Transfer object on the stack: header lines go to its
 * head, body bytes to its body, and either callback can stop the call when the size cap is passed.
 * Afterwards the Transfer and libcurl's code together pick the failure text or the JSON reply.
 */
#include "provider_http/provider_http_request.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>

#include "common/json_describe.h"
#include "common/utf8_text.h"
#include "provider_http/answer_headers.h"
#include "provider_http/curl_easy.h"

namespace halyx {
namespace {

// Values outside the JSON kinds (binary, discarded) are called "null" here.
Unexpected invalid_type(const Json& value, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe_json_value(value, "null"), expected));
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view trim_space(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// RFC 9110 token characters.
bool is_token(std::string_view name) {
  static constexpr std::string_view k_specials = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || k_specials.find(c) != std::string_view::npos;
  });
}

// CR or LF would start a new header line, and NUL would cut the C string handed to libcurl. The
// explicit length 3 keeps the NUL in the set.
bool is_safe_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// These are left out without an error, whatever their letter case; libcurl writes Host and
// Content-Length itself from the URL and the body.
bool is_dropped_header(std::string_view name) {
  const std::string lowered = lower(name);
  return lowered == "host" || lowered == "origin" || lowered == "connection" || lowered == "content-length";
}

bool is_connect_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return true;
    default: return false;
  }
}

// What the transfer's callbacks share with the call.
struct Transfer {
  AnswerHeaders head;
  std::string body;
  // Marks a stop by the cap, since libcurl itself only reports a write error.
  bool too_large = false;
  std::uint64_t too_large_size = 0;
};

bool over_cap(Transfer& transfer) {
  if (const auto declared = transfer.head.content_length(); declared && *declared > k_provider_body_cap) {
    transfer.too_large = true;
    transfer.too_large_size = *declared;
    return true;
  }
  return false;
}

// Returning less than the length makes libcurl abort the transfer. The cap is tested only once the
// head is complete, so the length in an interim answer does not count.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  transfer.head.add_line(std::string_view(data, length));
  // A declared length over the cap ends the call before a byte of the body is read.
  if (transfer.head.complete() && over_cap(transfer)) return 0;
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (over_cap(transfer)) return 0;
  // The stored body never exceeds the cap, so room is at least 1 and cannot wrap. With a cap of 10
  // and 8 bytes stored, room is 3: a chunk of 2 is stored, a chunk of 3 or more is refused whole
  // and reported as 11 bytes.
  const std::uint64_t room = k_provider_body_cap + 1 - transfer.body.size();
  if (length >= room) {
    // Keep at most the cap plus one byte; what the peer still sends is never read.
    transfer.too_large = true;
    transfer.too_large_size = transfer.body.size() + room;
    return 0;
  }
  transfer.body.append(data, length);
  return length;
}

}  // namespace

// Fields are checked in a fixed order and the first error is returned. A null counts as absent for
// the optional fields but is a type error for url; unknown keys are ignored.
Result<ProviderHttpRequest> decode_provider_http_request(const Json& record) {
  if (!record.is_object()) return invalid_type(record, "a map");
  ProviderHttpRequest request;
  const auto url = record.find("url");
  if (url == record.end()) return fail("missing field `url`");
  if (!url->is_string()) return invalid_type(*url, "a string");
  request.url = url->get<std::string>();
  if (const auto method = record.find("method"); method != record.end() && !method->is_null()) {
    if (!method->is_string()) return invalid_type(*method, "a string");
    request.method = method->get<std::string>();
  }
  if (const auto headers = record.find("headers"); headers != record.end() && !headers->is_null()) {
    if (!headers->is_object()) return invalid_type(*headers, "a map");
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return invalid_type(value, "a string");
      request.headers.emplace_back(name, value.get<std::string>());
    }
  }
  if (const auto body = record.find("body"); body != record.end() && !body->is_null()) {
    if (!body->is_string()) return invalid_type(*body, "a string");
    request.body = body->get<std::string>();
  }
  if (const auto timeout = record.find("timeoutMs"); timeout != record.end() && !timeout->is_null()) {
    if (!timeout->is_number_integer()) return invalid_type(*timeout, "u64");
    // A non-negative value may be held as a signed integer, so the sign is tested and not the type
    // alone: -1 fails here, while 1.5 already failed above as no integer.
    if (!timeout->is_number_unsigned() && timeout->get<std::int64_t>() < 0)
      return fail(fmt::format("invalid value: integer `{}`, expected u64", timeout->dump()));
    request.timeout_ms = timeout->get<std::uint64_t>();
  }
  return request;
}

std::string shown_provider_url(std::string_view url) {
  return std::string(url.substr(0, url.find('?')));
}

std::uint64_t provider_total_timeout_ms(std::optional<std::uint64_t> requested) {
  if (!requested) return k_provider_default_timeout_ms;
  return std::clamp(*requested, k_provider_min_timeout_ms, k_provider_max_timeout_ms);
}

Result<OrderedJson> send_provider_http_request(const ProviderHttpRequest& request) {
  // This lowered, trimmed copy serves the checks alone; libcurl gets the caller's URL, whose path
  // may depend on letter case. Both rest and authority are views into the copy.
  const std::string checked = lower(trim_space(request.url));
  std::string_view rest;
  if (checked.starts_with("http://")) {
    rest = std::string_view(checked).substr(7);
  } else if (checked.starts_with("https://")) {
    rest = std::string_view(checked).substr(8);
  } else {
    return fail("provider_http_request only accepts http:// or https:// URLs");
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (!authority.empty() && authority.find('@') != std::string_view::npos)
    return fail("provider URL must not contain credentials (user@host)");
  if (authority.empty()) return fail("provider URL has no host");

  const std::string method = upper_ascii(request.method.value_or("GET"));
  if (method != "GET" && method != "POST")
    return fail(fmt::format("provider_http_request: method {} not allowed", method));

  const std::uint64_t total_ms = provider_total_timeout_ms(request.timeout_ms);
  const std::uint64_t connect_ms = std::min(total_ms, k_provider_max_connect_timeout_ms);
  const std::string shown = shown_provider_url(request.url);

  auto made = make_curl_easy();
  if (!made) return fail(made.error());
  CURL* curl = made->get();

  // Header lines are built by hand, so a name or value that would split a line ends the call.
  CurlHeaderList header_list;
  bool sends_content_type = false;
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name))
      return fail(fmt::format("provider_http_dropped: {} (invalid HTTP header name {:?})", shown, name));
    // The failure text names the header but not its value, which may be a secret.
    if (!is_safe_value(value))
      return fail(fmt::format("provider_http_dropped: {} (invalid HTTP header value for {})", shown, name));
    // Skipped only after both checks, so a malformed Host header still ends the call.
    if (is_dropped_header(name)) continue;
    if (lower(name) == "content-type") sends_content_type = true;
    // "Name;" is libcurl's form for a header with an empty value.
    const std::string_view trimmed = trim_space(value);
    auto appended = header_list.append(trimmed.empty() ? name + ";" : name + ": " + std::string(trimmed));
    if (!appended) return fail(appended.error());
  }
  // libcurl's own additions for a body; the request carries only what the caller gave.
  if (request.body) {
    // Without a value these lines remove libcurl's default form content type and its
    // "100-continue" expectation, which can hold a larger body back until the server replies.
    if (!sends_content_type) {
      if (auto r = header_list.append("Content-Type:"); !r) return fail(r.error());
    }
    if (auto r = header_list.append("Expect:"); !r) return fail(r.error());
  }

  Transfer transfer;
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total_ms));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer.data());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
  if (request.body) {
    // The size is given because the body may hold NUL bytes. libcurl does not copy the data, so
    // the request must stay alive until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    // Setting post fields turns the call into a POST; this puts the method name back.
    if (method == "GET") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
  } else if (method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // A size of 0 keeps libcurl from asking its read callback for a body.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  const auto started = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(curl);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

  // Tested before the code, since a stop by the cap also shows as a libcurl error and would be
  // reported as dropped or failed.
  if (transfer.too_large)
    return fail(fmt::format("provider_http_too_large: {} bytes exceeds the {} byte cap", transfer.too_large_size,
                            k_provider_body_cap));
  if (code != CURLE_OK) {
    // A complete head means the server answered, so later errors concern the body.
    if (!transfer.head.complete()) {
      if (code == CURLE_OPERATION_TIMEDOUT)
        return fail(fmt::format("provider_http_timeout: no answer from {} within {} ms", shown, total_ms));
      const std::string detail = curl_failure_detail(code, error_buffer.data());
      if (is_connect_failure(code))
        return fail(fmt::format("provider_http_unreachable: could not connect to {} ({})", shown, detail));
      return fail(fmt::format("provider_http_dropped: {} ({})", shown, detail));
    }
    if (code == CURLE_OPERATION_TIMEDOUT)
      return fail(fmt::format("provider_http_timeout: body from {} not complete within {} ms", shown, total_ms));
    return fail(fmt::format("provider_http_failed: reading body: {}", curl_failure_detail(code, error_buffer.data())));
  }

  // Keys in the reply's documented order; the header map itself stays sorted.
  OrderedJson answer = OrderedJson::object();
  // A 3xx, 4xx or 5xx status is a normal answer here and reaches the caller with its body.
  answer["status"] = transfer.head.status();
  answer["headers"] = OrderedJson::parse(transfer.head.headers().dump());
  answer["body"] = lossy_utf8(transfer.body);
  answer["elapsedMs"] = static_cast<std::uint64_t>(elapsed.count());
  return answer;
}

}  // namespace halyx
