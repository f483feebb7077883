/*
 * Fetches DevTools JSON over loopback HTTP and probes whether a loopback port is taken. A fetch
 * passes through three steps: checked_devtools_url accepts or refuses the text,
 * routed_devtools_url looks up the port among this process's gateways and puts the secret in front
 * of the path, and cdp_http_get_json sends the result and parses the reply. Each step works on the
 * URL the previous one returned, not on the caller's text. No state is kept between calls here;
 * the gateway table is the only thing shared.
 */
#include "environment/devtools_http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>

#include "common/file_descriptor.h"
#include "common/json_parse.h"
#include "environment/devtools_gateway.h"

namespace halyx {

namespace {

constexpr const char* k_refusal = "cdp_http_get_json only accepts loopback http://\u2026/json\u2026 URLs";

// Changes A to Z only, so the result does not depend on the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Gives nullopt both for a part the URL lacks and for a failed lookup. With flags 0 curl fills in
// no default port and decodes nothing, so a part can be put back into a URL as it was read.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
  CurlText text(raw);
  return std::string(text.get());
}

// A listener on a loopback port may stream without end; the reply is cut off at the cap.
struct CappedBody {
  std::string text;
  bool too_large = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<CappedBody*>(user);
  const std::size_t length = size * count;
  // Compares with the space left, which cannot wrap because the text never grows past the cap.
  // With 8388600 bytes held of 8388608, a chunk of 8 fits and one of 9 ends the transfer.
  if (length > k_devtools_reply_cap - body.text.size()) {
    body.too_large = true;
    return 0;  // any other count makes the client stop with a write error
  }
  body.text.append(data, length);
  return length;
}

}  // namespace

bool loopback_port_in_use(std::uint16_t port) {
  FileDescriptor socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // Failing to get a socket counts as not in use, as do the other errors below.
  if (socket_fd.get() < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  // A non-blocking connect normally reports EINPROGRESS; any other error is a final failure.
  if (errno != EINPROGRESS) return false;
  pollfd waiting{socket_fd.get(), POLLOUT, 0};
  if (::poll(&waiting, 1, 400) != 1) return false;
  int error = 0;
  socklen_t length = sizeof error;
  // The socket also becomes writable when the connection was refused, so the outcome has to be
  // read from SO_ERROR.
  if (::getsockopt(socket_fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  return error == 0;
}

std::chrono::milliseconds devtools_timeout(std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms) return std::chrono::milliseconds(2000);
  // 50 becomes 100 and 60000 becomes 15000. The lower bound also keeps 0 away from curl, where it
  // would mean no time limit.
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(*timeout_ms, 100, 15000));
}

Result<std::string> checked_devtools_url(std::string_view text) {
  const std::string lowered = ascii_lower(text);
  const bool loopback_prefix = lowered.starts_with("http://127.0.0.1:") || lowered.starts_with("http://localhost:") ||
                               lowered.starts_with("http://[::1]:");
  if (!loopback_prefix) return fail(k_refusal);
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return fail(k_refusal);
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return fail(k_refusal);
  const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  const auto host = url_part(url.get(), CURLUPART_HOST);
  const auto port = url_part(url.get(), CURLUPART_PORT);
  const auto path = url_part(url.get(), CURLUPART_PATH);
  const bool has_user = url_part(url.get(), CURLUPART_USER).has_value() ||
                        url_part(url.get(), CURLUPART_PASSWORD).has_value() ||
                        url_part(url.get(), CURLUPART_OPTIONS).has_value();
  if (!scheme || ascii_lower(*scheme) != "http" || !host || !port || !path || has_user) return fail(k_refusal);
  const std::string host_lowered = ascii_lower(*host);
  // Curl returns an IPv6 host with its brackets, so they are part of the comparison.
  if (host_lowered != "127.0.0.1" && host_lowered != "localhost" && host_lowered != "[::1]") return fail(k_refusal);
  if (!path->starts_with("/json")) return fail(k_refusal);
  // Returns the URL as curl writes it from the parsed parts, so what was checked is also what gets
  // sent.
  auto sent = url_part(url.get(), CURLUPART_URL);
  if (!sent) return fail(k_refusal);
  return *sent;
}

Result<std::string> routed_devtools_url(std::string_view text) {
  auto checked = checked_devtools_url(text);
  if (!checked) return fail(checked.error());
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, checked->c_str(), 0) != CURLUE_OK) return fail(k_refusal);
  const auto port_text = url_part(url.get(), CURLUPART_PORT);
  const auto path = url_part(url.get(), CURLUPART_PATH);
  unsigned port = 0;
  if (!port_text || !path ||
      std::from_chars(port_text->data(), port_text->data() + port_text->size(), port).ec != std::errc())
    return fail(k_refusal);
  // The cast loses nothing, as curl has already refused port numbers above 65535.
  const auto secret = DevToolsGateways::process().secret_for(static_cast<std::uint16_t>(port));
  if (!secret) {
    // Reached only when no gateway of this process holds the port, and decided before any
    // connection is made.
    if (port >= k_workspace_port_first && port <= k_workspace_port_last)
      return fail(fmt::format("no workspace browser of this app answers on port {}", port));
    return *checked;
  }
  // The gateway listens on 127.0.0.1 only, whichever loopback name the page wrote.
  const std::string under_secret = "/" + *secret + *path;
  if (curl_url_set(url.get(), CURLUPART_HOST, "127.0.0.1", 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_PATH, under_secret.c_str(), 0) != CURLUE_OK)
    return fail(k_refusal);
  auto sent = url_part(url.get(), CURLUPART_URL);
  if (!sent) return fail(k_refusal);
  return *sent;
}

Result<Json> cdp_http_get_json(std::string_view text, std::optional<std::uint64_t> timeout_ms) {
  auto url = routed_devtools_url(text);
  if (!url) return fail(url.error());
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail("cdp http: cannot create an HTTP client");
  CappedBody body;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url->c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // The star matches every host, so proxy settings in the environment do not apply.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  // A redirect could lead away from the address just checked; with this off, a 3xx reply ends as a
  // status error below.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  // Keeps curl from using signals for its timeouts, which matters when several threads make
  // requests.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(devtools_timeout(timeout_ms).count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(h);
  // Tested before the curl code, because a body over the cap also ends as CURLE_WRITE_ERROR and
  // would get the less telling message.
  if (body.too_large) return fail("DevTools reply larger than 8 MiB");
  if (code == CURLE_WRITE_ERROR) return fail(fmt::format("cdp body: {}", curl_easy_strerror(code)));
  // Curl does not fill the buffer for every failure; when it is empty, the general text for the
  // code is used.
  if (code != CURLE_OK) return fail(fmt::format("cdp http: {}", error_text[0] ? error_text : curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return fail(fmt::format("CDP HTTP {}", status));
  auto parsed = parse_outside_json(body.text);
  if (!parsed) return fail(fmt::format("cdp json: {}", parsed.error()));
  return parsed;
}

}  // namespace halyx
