/*
 * Turns the text of a request into a decision, and a decision into the text of an answer. The head
 * from parse_bridge_head feeds route_bridge_request, and check_bridge_body is meant for the body
 * of a request that passed both. Each of the three reports its first failure as a BridgeRefusal,
 * which bridge_error_body writes as a JSON-RPC error to follow the head from bridge_response_head.
 * No state is kept between calls except the health body, built once.
 */
#include "agent_bridge/bridge_http.h"

#include <sodium.h>

#include <fmt/format.h>

#include <algorithm>

#include "common/json_parse.h"
#include "common/utf8_text.h"

namespace halyx {
namespace {

constexpr std::chrono::milliseconds k_default_wait{30'000};
constexpr std::chrono::milliseconds k_min_wait{1'000};
constexpr std::chrono::milliseconds k_max_wait{900'000};

BridgeRefusal invalid(std::uint16_t status, std::string message) {
  return {status, "invalid_request", std::move(message)};
}

// Changes A to Z only, whatever the locale; the bytes of multi-byte UTF-8 characters pass
// unchanged.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// JSON-RPC has its own numbers for the first two codes. The others share -32000, so a client tells
// them apart by the text in data.code.
int error_number(std::string_view code) {
  if (code == "invalid_request") return -32600;
  if (code == "parse_error") return -32700;
  return -32000;
}

}  // namespace

BridgeRefusal bridge_refusal_read_failed() {
  return invalid(400, "read failed");
}
BridgeRefusal bridge_refusal_closed_before_head() {
  return invalid(400, "connection closed before request head");
}
BridgeRefusal bridge_refusal_head_too_large() {
  return invalid(413, "request head too large");
}
BridgeRefusal bridge_refusal_closed_mid_body() {
  return invalid(400, "connection closed mid-body");
}
BridgeRefusal bridge_refusal_revoked() {
  return {503, "connection_revoked", "the Agent Bridge was disabled"};
}
// Carries the same code as a timeout; the status 503 and the message tell the two apart.
BridgeRefusal bridge_refusal_unreachable_window() {
  return {503, "gateway_timeout", "could not reach the Halyx window"};
}
BridgeRefusal bridge_refusal_timed_out() {
  return {504, "gateway_timeout", "Halyx did not answer in time (is the app window open and responsive?)"};
}

std::optional<std::uint64_t> parse_bridge_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Tested again after the sign is cut, so a lone "+" is none as well.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic wraps silently. After the digits
    // 1844674407370955161 a 5 still fits and gives UINT64_MAX, while for a 6 the bound drops to
    // 1844674407370955160 and the text is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

BridgeHeadParse parse_bridge_head(std::string_view head, std::uint64_t body_cap) {
  BridgeHeadParse out;
  auto refuse = [&](BridgeRefusal refusal) {
    out.refusal = std::move(refusal);
    return std::move(out);
  };
  // Comes first because later refusals quote parts of the head, and those messages go into a JSON
  // body, which has to be UTF-8.
  if (!is_utf8(head)) return refuse(invalid(400, "request head is not UTF-8"));

  const std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);

  std::vector<std::string_view> pieces;
  // Cuts at single spaces and stops at three pieces. Two spaces in a row leave an empty piece:
  // "GET  /x HTTP/1.1" gives "GET", "" and "/x", and is refused for its missing path.
  for (std::size_t start = 0;;) {
    const std::size_t space = request_line.find(' ', start);
    pieces.push_back(request_line.substr(start, space == std::string_view::npos ? space : space - start));
    if (space == std::string_view::npos || pieces.size() == 3) break;
    start = space + 1;
  }
  if (pieces.empty() || pieces[0].empty()) return refuse(invalid(400, "missing method"));
  if (pieces.size() < 2 || pieces[1].empty()) return refuse(invalid(400, "missing path"));
  if (pieces.size() < 3) return refuse(invalid(400, "missing HTTP version"));
  out.head.method = pieces[0];
  // Routing compares whole paths, so "/v1/health?x=1" has to become "/v1/health". Without a '?'
  // find gives npos and substr keeps everything.
  out.head.path = pieces[1].substr(0, pieces[1].find('?'));
  // Pieces after the third are ignored: cut the version at its own end.
  out.head.version = pieces[2].substr(0, pieces[2].find(' '));
  if (!out.head.version.starts_with("HTTP/1."))
    return refuse(invalid(400, fmt::format("unsupported protocol {}", out.head.version)));

  // Skipped when the head is a request line alone. Otherwise the condition stays true and the loop
  // leaves by the break, at the piece with no CR LF after it.
  while (!rest.empty() || line_end != std::string_view::npos) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (!line.empty()) {
      // The first colon splits the line, so the value may hold more: "Host: localhost:8080" gives
      // "host" and "localhost:8080".
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return refuse(invalid(400, fmt::format("malformed header line: {}", line)));
      out.head.headers[lower_ascii(trim_ascii(line.substr(0, colon)))] =
          std::string(trim_ascii(line.substr(colon + 1)));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }

  if (const auto it = out.head.headers.find("content-length"); it != out.head.headers.end()) {
    const auto length = parse_bridge_decimal(it->second);
    if (!length) return refuse(invalid(400, "bad content-length"));
    // Judges the declared number, before any body is read. The cap itself passes: with the default
    // limit 8388608 is accepted and 8388609 gets 413.
    if (*length > body_cap) return refuse(invalid(413, "request body too large"));
    out.head.content_length = *length;
  }
  return out;
}

// A header that is absent or not a number gives the default of 30 seconds, and so does a number
// too large for 64 bits. Others are moved into the range: "500" becomes 1000 and "9999999" becomes
// 900000.
std::chrono::milliseconds bridge_wait_from_header(const std::optional<std::string>& value) {
  const auto parsed = value ? parse_bridge_decimal(*value) : std::nullopt;
  if (!parsed) return k_default_wait;
  const auto clamped = std::clamp<std::uint64_t>(*parsed, k_min_wait.count(), k_max_wait.count());
  return std::chrono::milliseconds(static_cast<std::int64_t>(clamped));
}

bool bridge_token_matches(const std::optional<std::string>& authorization, std::string_view token) {
  // 7 is the length of "Bearer ", which is cut off below.
  if (!authorization || authorization->size() < 7) return false;
  const std::string_view value = *authorization;
  if (!value.starts_with("Bearer ") && !value.starts_with("bearer ")) return false;
  const std::string_view given = value.substr(7);
  // sodium_memcmp reads the same number of bytes from both sides, so unequal lengths must leave
  // here or it would read past the shorter one.
  if (given.size() != token.size()) return false;
  return sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

bool bridge_host_matches(const std::optional<std::string>& host, std::uint16_t port) {
  if (!host) return false;
  const std::string named = lower_ascii(*host);
  const std::string suffix = fmt::format(":{}", port);
  // The exact size keeps anything from standing between name and port: at port 8080
  // "localhost.example:8080" starts and ends as required but has 22 characters instead of 14. A
  // Host without a port never matches.
  for (const std::string_view name : {"127.0.0.1", "localhost", "[::1]"})
    if (named.size() == name.size() + suffix.size() && named.starts_with(name) && named.ends_with(suffix)) return true;
  return false;
}

// The order decides which refusal a client sees: Origin, Host, path, method, then token. An
// unknown path therefore gets 404 even without a token.
BridgeRouteDecision route_bridge_request(const BridgeRequestHead& head, std::string_view token, std::uint16_t port) {
  auto header = [&](const char* name) -> std::optional<std::string> {
    const auto it = head.headers.find(name);
    if (it == head.headers.end()) return std::nullopt;
    return it->second;
  };
  // The header's presence is enough, whatever its value.
  if (head.headers.contains("origin"))
    return {false, BridgeRefusal{403, "auth_failed", "browser-origin requests are refused by the Halyx Agent Bridge"}};
  if (!bridge_host_matches(header("host"), port))
    return {false, BridgeRefusal{403, "auth_failed",
                                 fmt::format("Host must be 127.0.0.1:{0}, localhost:{0} or [::1]:{0}", port)}};
  // Settled before the token check, so a health check needs no token.
  if (head.path == k_bridge_health_path) {
    if (head.method == "GET") return {true, std::nullopt};
    return {false, invalid(405, "method not allowed")};
  }
  if (head.path != k_bridge_rpc_path) return {false, invalid(404, "not found")};
  if (head.method != "POST") return {false, invalid(405, "method not allowed")};
  if (!bridge_token_matches(header("authorization"), token))
    return {false,
            BridgeRefusal{401, "auth_failed",
                          "missing or invalid bridge token (re-read bridge.json \u2014 it rotates on every start)"}};
  return {};
}

BridgeBodyCheck check_bridge_body(std::string_view body) {
  if (!is_utf8(body)) return {nullptr, BridgeRefusal{400, "parse_error", "body is not UTF-8"}};
  auto parsed = parse_outside_json(body);
  if (!parsed) return {nullptr, BridgeRefusal{400, "parse_error", "body is not valid JSON"}};
  // Only an object can give an id. Other valid JSON, such as an array, passes with a null id; the
  // remaining fields are not looked at here.
  if (parsed->is_object())
    if (const auto it = parsed->find("id"); it != parsed->end()) return {*it, std::nullopt};
  return {nullptr, std::nullopt};
}

// The id lets the client match the error to its request; it is null for refusals made before the
// body was parsed.
std::string bridge_error_body(const BridgeRefusal& refusal, const Json& id) {
  // Json keeps its keys sorted, which is the order the body fixes.
  const Json body = {
      {"error",
       {{"code", error_number(refusal.code)}, {"data", {{"code", refusal.code}}}, {"message", refusal.message}}},
      {"id", id},
      {"jsonrpc", "2.0"}};
  return body.dump();
}

std::string bridge_health_body() {
  // Asked for by every health check: built once.
  static const std::string body =
      Json{{"apiVersion", k_bridge_api_version}, {"app", k_bridge_app_name}, {"ok", true}}.dump();
  return body;
}

// A status without a case here goes out as "Error", so a refusal with a new status needs its own
// line.
std::string bridge_reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Error";
  }
}

// The length counts bytes and must be that of the body appended, since the client reads that many.
// The text ends with the blank line, so the body follows directly.
std::string bridge_response_head(std::uint16_t status, std::size_t body_length) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: "
      "no-store\r\nConnection: close\r\n\r\n",
      status, bridge_reason_phrase(status), body_length);
}

}  // namespace halyx
