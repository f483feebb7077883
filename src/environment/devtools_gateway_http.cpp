// The gateway's HTTP side: one request per connection. Without the secret as the first path
// segment every request, a WebSocket upgrade included, gets 403 before anything reaches the pipe.

#include <boost/asio/steady_timer.hpp>

#include <optional>
#include <string_view>
#include <utility>

#include "environment/devtools_gateway_parts.h"

namespace halyx {
using namespace gateway_net;

namespace {

// Compares every byte whatever the first difference, so the time taken tells nothing.
bool same_secret(std::string_view given, std::string_view secret) {
  // This early return can reveal only the length, which is the same for every secret.
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  // Differing bits accumulate and are never cleared: 'a' against 'b' leaves 3, whatever the later
  // bytes are.
  for (std::size_t i = 0; i < secret.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

// The path after "/{secret}", when the request target starts with it.
std::optional<std::string> path_under_secret(std::string_view target, std::string_view secret) {
  // The shortest match is slash, secret, slash: 66 characters for a 64-character secret, with the
  // second slash at index 65. The size test comes first because it makes the indexing valid.
  if (target.size() < secret.size() + 2 || target[0] != '/' || target[secret.size() + 1] != '/') return std::nullopt;
  if (!same_secret(target.substr(1, secret.size()), secret)) return std::nullopt;
  // The second slash is kept, so "/{secret}/json/list" gives "/json/list".
  return std::string(target.substr(secret.size() + 1));
}

std::string without_query(const std::string& path) {
  // Without a '?' find returns npos and substr returns the whole path.
  return path.substr(0, path.find('?'));
}

// Shares its signature with `list_reply`, so `ask` can take either as a function pointer. A
// missing or non-string field becomes an empty string.
Json version_reply(const Json& version, const DevToolsGateway& gateway) {
  const auto text = [&](const char* key) {
    const auto found = version.find(key);
    return found != version.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  return Json{{"Browser", text("product")},         {"Protocol-Version", text("protocolVersion")},
              {"User-Agent", text("userAgent")},    {"V8-Version", text("jsVersion")},
              {"WebKit-Version", text("revision")}, {"webSocketDebuggerUrl", gateway.socket_url("/devtools/browser")}};
}

// The targets as the browser's own "/json/list" shows them: not the browser, its tabs or its own UI.
Json list_reply(const Json& answer, const DevToolsGateway& gateway) {
  Json list = Json::array();
  const auto infos = answer.find("targetInfos");
  // An answer without a target array yields an empty list, not an error.
  if (infos == answer.end() || !infos->is_array()) return list;
  for (const auto& info : *infos) {
    if (!info.is_object()) continue;
    const auto text = [&](const char* key) {
      const auto found = info.find(key);
      return found != info.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const std::string id = text("targetId"), type = text("type");
    // An entry needs an id and a type to be listed; title and url may be empty.
    if (id.empty() || type.empty() || type == "browser" || type == "tab" || type == "browser_ui") continue;
    list.push_back(Json{{"description", ""},
                        {"id", id},
                        {"title", text("title")},
                        {"type", type},
                        {"url", text("url")},
                        {"webSocketDebuggerUrl", gateway.socket_url("/devtools/page/" + id)}});
  }
  return list;
}

// One client connection, kept alive by the `self` its pending handlers capture. After the head is
// read it either responds at once or asks the browser first; in that case `settle` decides whether
// the answer or the deadline replies.
class GatewayConnection : public ReadingConnection, public std::enable_shared_from_this<GatewayConnection> {
 public:
  // The timer takes its executor from `socket` before the socket is moved into m_stream, which
  // holds only while m_deadline is declared before m_stream.
  GatewayConnection(std::shared_ptr<DevToolsGateway> gateway, tcp::socket socket)
      : m_gateway(std::move(gateway)), m_deadline(socket.get_executor()), m_stream(std::move(socket)) {
    m_parser.header_limit(k_gateway_head_limit);
  }

  void start() {
    // Done here and not in the constructor, because shared_from_this needs an existing shared
    // owner.
    m_reading = m_gateway->reading(shared_from_this());
    m_stream.expires_after(k_gateway_request_deadline);
    http::async_read(m_stream, m_buffer, m_parser,
                     [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                       // The entry is empty if the gateway abandoned this connection; its iterator
                       // must then not be used again.
                       if (self->m_reading)
                         self->m_gateway->done_reading(*std::exchange(self->m_reading, std::nullopt));
                       // On a read error, such as a head over the limit or a passed deadline,
                       // nothing is sent and the connection goes away with its last reference.
                       if (!error) self->route();
                     });
  }

  void abandon() override {
    m_reading.reset();  // already taken off the gateway's list
    boost::system::error_code ignored;
    // Closing makes the pending read finish with an error, which releases the connection.
    m_stream.socket().close(ignored);
  }

 private:
  void route() {
    // Moved to a member because `target` views into it, and the response and the WebSocket
    // handshake still need it later.
    m_request = m_parser.release();
    const auto target = m_request.target();
    const auto path = path_under_secret(std::string_view(target.data(), target.size()), m_gateway->secret());
    if (!path) return respond(http::status::forbidden, "text/plain", "Forbidden\n");
    if (websocket::is_upgrade(m_request)) return open_socket(without_query(*path));
    if (m_request.method() != http::verb::get)
      return respond(http::status::method_not_allowed, "text/plain", "Method not allowed\n");
    const std::string route = without_query(*path);
    if (route == "/json/version") return ask("Browser.getVersion", version_reply);
    if (route == "/json/list" || route == "/json") return ask("Target.getTargets", list_reply);
    respond(http::status::not_found, "text/plain", "Not found\n");
  }

  // A browser that does not answer must not keep the connection: after the deadline the client
  // gets 504, and a late answer finds the connection settled.
  void wait_for_browser() {
    m_deadline.expires_after(k_gateway_request_deadline);
    m_deadline.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
      // `error` is set when `settle` cancelled the timer. An expiry already queued cannot be
      // cancelled, so `settle` is checked too.
      if (error || !self->settle()) return;
      self->respond(http::status::gateway_timeout, "text/plain", "The workspace browser did not answer\n");
    });
  }

  // True for the first caller only, so the browser's answer and the deadline cannot both reply.
  bool settle() {
    if (m_settled) return false;
    m_settled = true;
    m_deadline.cancel();
    return true;
  }

  void ask(const char* method, Json (*shape)(const Json&, const DevToolsGateway&)) {
    // Armed before the command is sent, so that an answer always has a running deadline to cancel.
    wait_for_browser();
    m_gateway->pipe().command(method, Json::object(), [self = shared_from_this(), shape](Result<Json> answer) {
      if (!self->settle()) return;
      if (!answer) return self->respond(http::status::internal_server_error, "text/plain", answer.error() + "\n");
      self->respond(http::status::ok, "application/json; charset=UTF-8",
                    shape(*answer, *self->m_gateway).dump(-1, ' ', false, Json::error_handler_t::replace));
    });
  }

  void open_socket(const std::string& route) {
    const auto origin = m_request.find(http::field::origin);
    // Checked before attaching, so a refused page creates no session in the browser.
    if (origin != m_request.end() && origin->value() != k_devtools_page_origin)
      return respond(http::status::forbidden, "text/plain", "Forbidden origin\n");
    constexpr std::string_view k_page = "/devtools/page/";
    // Anything after "/devtools/browser/" is accepted and ignored, since the browser target needs
    // no id.
    const bool browser = route == "/devtools/browser" || route.starts_with("/devtools/browser/");
    // The prefix has 15 characters, so "/devtools/page/AB" names target "AB", while the bare
    // prefix has no id and gets 404.
    const bool page = route.starts_with(k_page) && route.size() > k_page.size();
    if (!browser && !page) return respond(http::status::not_found, "text/plain", "Not found\n");
    const std::string method = browser ? "Target.attachToBrowserTarget" : "Target.attachToTarget";
    // With `flatten` the session's messages travel on the pipe itself, tagged with the session id
    // the gateway routes by.
    Json params = browser ? Json::object() : Json{{"targetId", route.substr(k_page.size())}, {"flatten", true}};
    wait_for_browser();
    m_gateway->pipe().command(method, std::move(params), [self = shared_from_this()](Result<Json> answer) {
      std::string session_id;
      // A failed command or an answer without a string id leaves session_id empty, which is
      // answered with 404 below.
      if (answer && answer->is_object()) {
        const auto session = answer->find("sessionId");
        if (session != answer->end() && session->is_string()) session_id = session->get<std::string>();
      }
      if (!self->settle()) {
        // Attached after the client was told the browser did not answer: nobody will use it.
        if (!session_id.empty() && self->m_gateway->pipe().is_open())
          self->m_gateway->pipe().command("Target.detachFromTarget", Json{{"sessionId", session_id}},
                                          [](Result<Json>) {});
        return;
      }
      if (session_id.empty()) return self->respond(http::status::not_found, "text/plain", "No such target id\n");
      // The stream now belongs to the WebSocket, so this connection must not read, write or
      // respond after this line.
      auto socket = std::make_shared<GatewaySocket>(self->m_gateway, std::move(self->m_stream), session_id);
      // Registered before the handshake, so that messages of the session find their socket.
      self->m_gateway->add_socket(session_id, socket);
      socket->accept(self->m_request);
    });
  }

  void respond(http::status status, const char* type, std::string body) {
    auto response = std::make_shared<http::response<http::string_body>>(status, m_request.version());
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-store");
    response->keep_alive(false);
    response->body() = std::move(body);
    // Computes Content-Length, so it must follow the body.
    response->prepare_payload();
    // The time set in `start` may have been used up waiting for the browser, so the write gets its
    // own.
    m_stream.expires_after(k_gateway_request_deadline);
    // async_write keeps only a reference to the response, so the handler owns it until the write
    // completes.
    http::async_write(m_stream, *response,
                      [self = shared_from_this(), response](const boost::system::error_code&, std::size_t) {
                        boost::system::error_code ignored;
                        self->m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                      });
  }

  // A strong reference: the gateway outlives its connections, and `pipe()` stays valid for late
  // answers.
  std::shared_ptr<DevToolsGateway> m_gateway;
  asio::steady_timer m_deadline;
  bool m_settled = false;
  // Set only while this connection is on the gateway's reading list.
  std::optional<DevToolsGateway::ReadingEntry> m_reading;
  beast::tcp_stream m_stream;
  // Buffer and parser are members because the read goes on using them after `start` returns.
  beast::flat_buffer m_buffer;
  http::request_parser<http::empty_body> m_parser;
  http::request<http::empty_body> m_request;
};

}  // namespace

void serve_gateway_connection(const std::shared_ptr<DevToolsGateway>& gateway, tcp::socket socket) {
  // The temporary pointer ends here; the pending read's handler keeps the connection alive.
  std::make_shared<GatewayConnection>(gateway, std::move(socket))->start();
}

}  // namespace halyx
