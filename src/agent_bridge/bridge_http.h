#pragma once
// The bridge's HTTP text as pure functions: the request head, the numbers it carries, the error
// bodies and the response head. Safe from any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace halyx {

inline constexpr std::string_view k_bridge_api_version = "1.0.0";
inline constexpr std::string_view k_bridge_app_name = "corvanthe-halyx";
inline constexpr std::string_view k_bridge_health_path = "/v1/health";
inline constexpr std::string_view k_bridge_rpc_path = "/v1/rpc";

// A refusal the bridge writes itself: status, error code and message.
struct BridgeRefusal {
  std::uint16_t status;
  std::string code;
  std::string message;
};

struct BridgeRequestHead {
  std::string method;
  std::string path;  // without the query
  std::string version;
  std::map<std::string, std::string> headers;  // lower-cased names, trimmed values; the last duplicate wins
  std::uint64_t content_length = 0;
};

// The refusals named by several steps.
BridgeRefusal bridge_refusal_read_failed();
BridgeRefusal bridge_refusal_closed_before_head();
BridgeRefusal bridge_refusal_head_too_large();
BridgeRefusal bridge_refusal_closed_mid_body();
BridgeRefusal bridge_refusal_revoked();
BridgeRefusal bridge_refusal_unreachable_window();
BridgeRefusal bridge_refusal_timed_out();

// The head's text (before CR LF CR LF): request line, headers and the declared body length, which
// may not exceed `body_cap`. The head is meaningful only without a refusal.
struct BridgeHeadParse {
  BridgeRequestHead head;
  std::optional<BridgeRefusal> refusal;
};
BridgeHeadParse parse_bridge_head(std::string_view head, std::uint64_t body_cap);

// An optional '+' then decimal digits that fit 64 bits; anything else is none.
std::optional<std::uint64_t> parse_bridge_decimal(std::string_view text);

// The wait for the frontend's answer from "x-halyx-timeout-ms" (absent: none).
std::chrono::milliseconds bridge_wait_from_header(const std::optional<std::string>& value);

// Origin, Host, route and token, checked right after the head; none when the request goes on.
// For the health route the answer is a 200 carried as `health`. A Host other than the bridge's
// own address at `port` is refused before routing, so a page under a name rebound to loopback
// learns nothing, not even from the health route.
struct BridgeRouteDecision {
  bool health = false;
  std::optional<BridgeRefusal> refusal;
};
BridgeRouteDecision route_bridge_request(const BridgeRequestHead& head, std::string_view token, std::uint16_t port);

// The body checks, UTF-8 then JSON; without a refusal, `id` is the id for later errors.
struct BridgeBodyCheck {
  Json id;
  std::optional<BridgeRefusal> refusal;
};
BridgeBodyCheck check_bridge_body(std::string_view body);

std::string bridge_error_body(const BridgeRefusal& refusal, const Json& id = nullptr);
std::string bridge_health_body();
std::string bridge_reason_phrase(std::uint16_t status);
std::string bridge_response_head(std::uint16_t status, std::size_t body_length);

// True when `host` is 127.0.0.1, localhost or [::1] (any letter case) with `port`.
bool bridge_host_matches(const std::optional<std::string>& host, std::uint16_t port);

// The bearer check: compared over every byte, never stopping at the first difference.
bool bridge_token_matches(const std::optional<std::string>& authorization, std::string_view token);

}  // namespace halyx
