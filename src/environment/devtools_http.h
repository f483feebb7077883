#pragma once
// The loopback probes of a workspace browser: is a port taken, and the DevTools JSON endpoints.
// Safe from any thread; both block for at most their time limit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace halyx {

// True when a TCP connection to 127.0.0.1:port succeeds within 400 ms.
bool loopback_port_in_use(std::uint16_t port);

// 2000 ms by default, else the request clamped to 100..15000 ms.
std::chrono::milliseconds devtools_timeout(std::optional<std::uint64_t> timeout_ms);

// The URL exactly as it will be sent, when it names a DevTools JSON endpoint on the loopback
// interface (http, host 127.0.0.1, localhost or ::1, an explicit port, no user info, a path that
// begins with "/json").
Result<std::string> checked_devtools_url(std::string_view url);

// One GET of the checked URL, without proxy or redirects; the body parsed as JSON.
Result<Json> cdp_http_get_json(std::string_view url, std::optional<std::uint64_t> timeout_ms);

}  // namespace halyx
