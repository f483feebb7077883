#pragma once
// The loopback probes of a workspace browser: is a port taken, and the DevTools JSON endpoints.
// Safe from any thread; both block for at most their time limit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace halyx {

// True when a TCP connection to 127.0.0.1:port succeeds within 400 ms.
bool loopback_port_in_use(std::uint16_t port);

// The largest DevTools JSON reply read; a longer body fails the request.
inline constexpr std::size_t k_devtools_reply_cap = 8u << 20;

// 2000 ms by default, else the request clamped to 100..15000 ms.
std::chrono::milliseconds devtools_timeout(std::optional<std::uint64_t> timeout_ms);

// The URL exactly as it will be sent, when it names a DevTools JSON endpoint on the loopback
// interface (http, host 127.0.0.1, localhost or ::1, an explicit port, no user info, a path that
// begins with "/json").
Result<std::string> checked_devtools_url(std::string_view url);

// The workspace port range; a port in it is read only from a gateway of this process, so a
// browser the app did not launch is never driven as a workspace's.
inline constexpr unsigned k_workspace_port_first = 9300;
inline constexpr unsigned k_workspace_port_last = 9399;

// The checked URL as it is sent: to a gateway of this process on 127.0.0.1 with its secret in
// front of the path; to any other port outside the workspace range unchanged.
Result<std::string> routed_devtools_url(std::string_view url);

// One GET of the routed URL, without proxy or redirects; the body parsed as JSON, at most
// k_devtools_reply_cap bytes of it.
Result<Json> cdp_http_get_json(std::string_view url, std::optional<std::uint64_t> timeout_ms);

}  // namespace halyx
