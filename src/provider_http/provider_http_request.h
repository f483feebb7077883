#pragma once
// One HTTP request forwarded for the page to a model endpoint, free of the webview's cross-origin
// limits. Every call builds its own client and shares nothing with other calls, so it is safe to
// run from any number of threads at once. Redirects are not followed: a 3xx is handed back as a
// status, so a key never travels to a host the caller did not name.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace halyx {

inline constexpr std::uint64_t k_provider_default_timeout_ms = 120000;
inline constexpr std::uint64_t k_provider_min_timeout_ms = 1000;
inline constexpr std::uint64_t k_provider_max_timeout_ms = 900000;
inline constexpr std::uint64_t k_provider_max_connect_timeout_ms = 15000;
inline constexpr std::uint64_t k_provider_body_cap = 67108864;

struct ProviderHttpRequest {
  std::string url;
  std::optional<std::string> method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::optional<std::uint64_t> timeout_ms;
};

// Reads the `req` record; unknown keys are ignored. Messages follow the command layer's record
// texts ("missing field `url`", "invalid type: …").
Result<ProviderHttpRequest> decode_provider_http_request(const Json& record);

// The URL as it may appear in a message: cut before its first '?', so a query key never shows.
std::string shown_provider_url(std::string_view url);

// The total time-out of a call: 120000 ms when absent, else clamped to 1000..900000 ms.
std::uint64_t provider_total_timeout_ms(std::optional<std::uint64_t> requested);

// Sends the request and answers {status, headers, body, elapsedMs} or the failure text.
Result<OrderedJson> send_provider_http_request(const ProviderHttpRequest& request);

}  // namespace halyx
