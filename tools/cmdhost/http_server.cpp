/*
 * Adapts the loopback server to plain request and response structs. For each exchange the head is
 * parsed first and its declared body length checked, then the body arrives and the request goes to
 * the shared handler, whose answer is turned into HTTP text and sent. Bad lengths and oversized
 * heads or bodies are answered here without calling the handler. Starting fixes the limits and
 * returns the port; stopping ends the underlying server.
 */
#include "http_server.h"

#include <algorithm>
#include <sstream>

namespace halyx::cmdhost {
namespace {

constexpr std::size_t k_max_head = 64 * 1024;
constexpr std::uint64_t k_max_body = 256 * 1024 * 1024;
// Far more than the suites ever hold open; idle ones beyond it give way to new ones.
constexpr std::size_t k_max_connections = 512;
constexpr int k_backlog = 2048;
// A command may run long (a model call), so only the request's own reading is bounded.
constexpr std::chrono::seconds k_read_timeout{60};
constexpr std::chrono::minutes k_request_deadline{10};

// A status outside the list still goes out with its number, just with "Error" as its text.
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    default: return "Error";
  }
}

// The length is counted in bytes of `body`, and "Connection: close" tells the client not to send a
// second request.
std::string wire(const HttpResponse& response) {
  std::ostringstream out;
  out << "HTTP/1.1 " << response.status << " " << reason(response.status) << "\r\n"
      << "Content-Type: " << response.content_type << "\r\n"
      << "Content-Length: " << response.body.size() << "\r\n"
      << "Connection: close\r\n\r\n"
      << response.body;
  return out.str();
}

// Tolerant by design of the loop: a line without a colon is skipped, the blank one at the end
// included, and a repeated header keeps its last value.
HttpRequest parse_head(std::string_view text) {
  HttpRequest request;
  // The stream gets its own copy of the text, so it does not depend on the view.
  std::istringstream head{std::string(text)};
  std::string line;
  std::getline(head, line);
  std::istringstream first(line);
  first >> request.method >> request.path;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    // For a value of nothing but blanks the search gives npos, and the erase then empties it.
    value.erase(0, value.find_first_not_of(" \t"));
    request.headers[name] = value;
  }
  return request;
}

// Holds the state of one request between head and body, so each exchange needs its own instance.
class CmdhostExchange final : public LoopbackExchange {
 public:
  explicit CmdhostExchange(std::shared_ptr<HttpServer::Handler> handler) : m_handler(std::move(handler)) {}

  AfterHead on_head(std::string_view head) override {
    m_request = parse_head(head);
    // Without the header the body counts as empty.
    std::uint64_t length = 0;
    if (auto it = m_request.headers.find("content-length"); it != m_request.headers.end()) {
      try {
        // stoull throws both for text that is no number and for one too large for 64 bits; either
        // gives a 400.
        length = std::stoull(it->second);
      } catch (...) {
        return {wire({400, R"({"error":"bad content-length"})"})};
      }
    }
    // Decided on the declared length, before any of the body is taken in. Exactly 256 MiB still
    // passes.
    if (length > k_max_body) return {wire({413, R"({"error":"body too large"})"})};
    return {std::nullopt, length};
  }

  // The callback holds its own copy of `reply`, so the handler may answer after this call has
  // returned.
  std::optional<LoopbackWait> on_body(std::string body, LoopbackReply reply) override {
    m_request.body = std::move(body);
    (*m_handler)(m_request, [reply](HttpResponse response) { reply.send(wire(response)); });
    return std::nullopt;
  }

  // An oversized head gets a proper answer; the other read failures yield an empty string.
  std::string on_read_failure(LoopbackReadFailure failure) override {
    if (failure == LoopbackReadFailure::HeadTooLarge) return wire({400, R"({"error":"head too large"})"});
    return "";
  }

 private:
  std::shared_ptr<HttpServer::Handler> m_handler;
  HttpRequest m_request;
};

}  // namespace

Result<std::uint16_t> HttpServer::start() {
  LoopbackServerOptions options;
  options.limits.head_bytes = k_max_head;
  options.limits.read_timeout = k_read_timeout;
  options.limits.request_deadline = k_request_deadline;
  options.limits.max_connections = k_max_connections;
  options.thread_name = "cmdhost-http";
  options.backlog = k_backlog;
  // Captures the shared handler and not `this`, so an exchange still running does not rely on the
  // HttpServer object.
  options.exchange = [handler = m_handler](std::uint16_t) { return std::make_unique<CmdhostExchange>(handler); };
  // Port 0 lets the system pick a free one, which is read back below.
  auto server = LoopbackServer::start(0, std::move(options));
  if (!server) return fail(server.error());
  m_server = std::move(*server);
  return m_server->port();
}

void HttpServer::stop() {
  // Does nothing when start was not called or failed, as `m_server` is set on success alone.
  if (m_server) m_server->stop();
}

}  // namespace halyx::cmdhost
