/*
 * Runs the process's DevTools gateways against a scripted browser over real pipes and loopback
 * TCP. All tests but the port-range one build a ScriptedBrowser, which opens a gateway, hands it
 * the far pipe ends and answers its commands on a thread. The test then looks up the secret by
 * port and acts as a client: raw_request for bare HTTP statuses, cdp_http_get_json for a fetch
 * that adds the secret itself, SocketClient for WebSockets. What reached the browser is read back
 * from its record. Effects that come at the gateway's own pace, such as a detach or a closed port,
 * are polled for until a deadline.
 */
#include "environment/devtools_gateway.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/json_parse.h"
#include "environment/devtools_gateway_parts.h"
#include "environment/devtools_http.h"

namespace halyx {
namespace {
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// The browser's side of the pipe, scripted: it answers the gateway's browser-level commands,
// echoes every session message with the session it arrived on, and records all it read.
class ScriptedBrowser {
 public:
  // Each pipe is split: this side keeps the read end of one and the write end of the other, and
  // serve() gets the two opposite ends. The port is stored before the thread starts, so a test can
  // ask for it as soon as the constructor returns.
  ScriptedBrowser() {
    int to_browser[2], from_browser[2];
    EXPECT_EQ(::pipe2(to_browser, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from_browser, O_CLOEXEC), 0);
    m_reads = FileDescriptor(to_browser[0]);
    m_writes = FileDescriptor(from_browser[1]);
    auto gateway = DevToolsGateways::process().open(0);
    EXPECT_TRUE(gateway) << gateway.error();
    m_port = gateway->port();
    gateway->serve(FileDescriptor(to_browser[1]), FileDescriptor(from_browser[0]));
    m_thread = std::thread([this] { run(); });
  }
  // Closing the write end comes first because run() returns only when its own read ends. The
  // gateway sees the end of its input and has to close its side in turn; join() waits for that.
  ~ScriptedBrowser() {
    exit();
    m_thread.join();
  }
  std::uint16_t port() const { return m_port; }
  std::vector<Json> received() {
    // The browser thread appends while a test reads, so the caller gets a copy made under the
    // lock, a snapshot that later messages do not change.
    std::lock_guard lock(m_mutex);
    return m_received;
  }
  // Messages on the pipe end with a NUL byte in both directions. The lock keeps the descriptor
  // from being closed by exit() in the middle of a write, and after exit() a late answer is
  // dropped without failing the test.
  void send(const Json& message) {
    std::lock_guard lock(m_mutex);
    if (!m_writes.valid()) return;
    const std::string text = message.dump() + '\0';
    EXPECT_EQ(::write(m_writes.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // From now on the browser reads but never answers.
  void hang() { m_hung = true; }
  // The browser ends: its end of the pipe closes.
  void exit() {
    std::lock_guard lock(m_mutex);
    // Assigning an empty descriptor closes the old one. m_reads stays open, so the browser can
    // still take in what the gateway writes after this.
    m_writes = FileDescriptor();
  }

 private:
  void run() {
    // Holds the bytes after the last NUL between reads, since one message may span several chunks.
    std::string incoming;
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::read(m_reads.get(), chunk, sizeof chunk);
      if (got <= 0) return;
      incoming.append(chunk, static_cast<std::size_t>(got));
      // One read can also bring several messages; each is cut off at its NUL and answered before
      // the next read.
      for (auto end = incoming.find('\0'); end != std::string::npos; end = incoming.find('\0')) {
        auto message = parse_outside_json(incoming.substr(0, end));
        incoming.erase(0, end + 1);
        if (message) answer(*message);
      }
    }
  }
  void answer(const Json& message) {
    {
      // The lock ends with this block because send() takes the same mutex, which cannot be locked
      // twice by one thread. Recording comes before the check for a hung browser, so received()
      // also shows commands that got no answer.
      std::lock_guard lock(m_mutex);
      m_received.push_back(message);
    }
    const std::string method = message.value("method", "");
    const Json id = message.value("id", Json());
    if (m_hung) return;
    // A message with a session id comes from a client's socket, so it is echoed before the
    // browser-level commands below are considered. Target.createTarget on session SB therefore
    // gets an echo too, not an error.
    if (message.contains("sessionId")) {
      // This method gets an event in place of a reply: the browser announces that the session is
      // gone. The event itself carries no top-level sessionId, only the one in its params.
      if (method == "Test.detachMe")
        return send({{"method", "Target.detachedFromTarget"}, {"params", {{"sessionId", message["sessionId"]}}}});
      return send({{"id", id}, {"result", {{"echo", method}}}, {"sessionId", message["sessionId"]}});
    }
    if (method == "Browser.getVersion")
      return send(
          {{"id", id},
           {"result",
            {{"product", "Chromium/1.2"}, {"protocolVersion", "1.3"}, {"userAgent", "UA"}, {"jsVersion", "9"}}}});
    // Four targets of different types. The list route is expected to show the page and the service
    // worker and to leave out the browser and the tab.
    if (method == "Target.getTargets")
      return send(
          {{"id", id},
           {"result",
            {{"targetInfos",
              Json::array({{{"targetId", "PAGE1"}, {"type", "page"}, {"title", "One"}, {"url", "https://a.test/"}},
                           {{"targetId", "B"}, {"type", "browser"}},
                           {{"targetId", "T"}, {"type", "tab"}},
                           {{"targetId", "W"}, {"type", "service_worker"}, {"url", "https://a.test/sw.js"}}})}}}});
    // Only PAGE1 can be attached. Another target id falls through to the error at the end, which
    // the gateway is expected to turn into a 404.
    if (method == "Target.attachToTarget" && message["params"]["targetId"] == "PAGE1")
      return send({{"id", id}, {"result", {{"sessionId", "S1"}}}});
    if (method == "Target.attachToBrowserTarget") return send({{"id", id}, {"result", {{"sessionId", "SB"}}}});
    if (method == "Target.detachFromTarget") return send({{"id", id}, {"result", Json::object()}});
    send({{"id", id}, {"error", {{"code", -32602}, {"message", "No target with given id found"}}}});
  }

  // After the constructor m_reads is used by the browser thread alone, while m_writes is shared
  // and guarded by m_mutex.
  FileDescriptor m_reads, m_writes;
  std::uint16_t m_port = 0;
  // Set by the test thread and read by the browser thread without the mutex, hence atomic.
  std::atomic<bool> m_hung{false};
  std::mutex m_mutex;
  std::vector<Json> m_received;
  std::thread m_thread;
};

struct RawAnswer {
  // Stays 0 when no HTTP status line came back, which is also how a refused connection shows.
  int status = 0;
  std::string body;
};

// One request over a plain socket; the status and body of the answer.
RawAnswer raw_request(std::uint16_t port, const std::string& head) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Closes the socket on each way out, the early return included.
  FileDescriptor owned(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string answer;
  char chunk[4096];
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    // The limit is 15 seconds for each wait, not for the whole answer. It has to be longer than
    // the gateway's own request deadline, or the 504 test would see status 0.
    if (::poll(&waiting, 1, 15000) != 1) break;
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    // Reading goes on until the gateway closes the connection; Content-Length is not looked at. An
    // answer on a connection left open would still be returned, but only after the poll limit.
    if (got <= 0) break;
    answer.append(chunk, static_cast<std::size_t>(got));
  }
  RawAnswer parsed;
  // The prefix is nine characters long, so the code sits at offsets 9 to 11: "HTTP/1.1 403
  // Forbidden" gives 403.
  if (answer.starts_with("HTTP/1.1 ")) parsed.status = std::stoi(answer.substr(9, 3));
  if (const auto end = answer.find("\r\n\r\n"); end != std::string::npos) parsed.body = answer.substr(end + 4);
  return parsed;
}

// The extra text must be whole header lines, each ending in CRLF, because the format adds only the
// blank line that closes the head. With no extra text the Host line is followed directly by that
// blank line.
std::string get(const std::string& target, std::uint16_t port, const std::string& extra = "") {
  return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}\r\n", target, port, extra);
}

// Header lines for get() that turn a request into a WebSocket handshake. The default origin is the
// one the gateway accepts; a test passes another to be refused.
std::string upgrade(const std::string& origin = "halyx://localhost") {
  return "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " +
         origin + "\r\n";
}

TEST(DevToolsGateway, EveryRouteNeedsTheSecret) {
  ScriptedBrowser browser;
  const auto secret = DevToolsGateways::process().secret_for(browser.port());
  ASSERT_TRUE(secret);
  // The secret is text with two characters for each random or raw byte counted by the constant.
  EXPECT_EQ(secret->size(), 2 * k_devtools_secret_bytes);
  std::string wrong = *secret;
  // Swaps one character for a different one, whatever it was: an 'a' becomes 'b', anything else
  // becomes 'a'. The length stays right, so only the content is wrong.
  wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
  const std::string routes[] = {"/json/version", "/json/list", "/json", "/devtools/page/PAGE1", "/devtools/browser"};
  // No secret, a wrong one of the right length, one cut to 63 characters, one with a character too
  // many, and the right one behind a doubled slash. With five routes, each as a plain request and
  // as an upgrade, that makes 50 requests.
  const std::string prefixes[] = {"", "/" + wrong, "/" + secret->substr(0, 63), "/" + *secret + "x", "//" + *secret};
  for (const auto& route : routes) {
    for (const auto& prefix : prefixes) {
      for (const bool socket : {false, true}) {
        const auto answer = raw_request(browser.port(), get(prefix + route, browser.port(), socket ? upgrade() : ""));
        EXPECT_EQ(answer.status, 403) << prefix << route << (socket ? " (upgrade)" : "");
      }
    }
  }
  // The refusal has to come before any command is written to the pipe, so the record must still be
  // empty.
  EXPECT_TRUE(browser.received().empty()) << "a refused request reached the browser";
}

TEST(DevToolsGateway, JsonRoutesUnderTheSecret) {
  ScriptedBrowser browser;
  const std::string secret = *DevToolsGateways::process().secret_for(browser.port());
  const std::string base = fmt::format("ws://127.0.0.1:{}/{}", browser.port(), secret);
  // The page names the endpoint without the secret; the shell's fetch puts it in.
  auto version = cdp_http_get_json(fmt::format("http://localhost:{}/json/version", browser.port()), std::nullopt);
  ASSERT_TRUE(version) << version.error();
  // The first four values come from the scripted reply. WebKit-Version has no counterpart there
  // and is expected as an empty string, not left out. The socket address includes the secret, so a
  // client can connect with it as it stands.
  EXPECT_EQ(*version, (Json{{"Browser", "Chromium/1.2"},
                            {"Protocol-Version", "1.3"},
                            {"User-Agent", "UA"},
                            {"V8-Version", "9"},
                            {"WebKit-Version", ""},
                            {"webSocketDebuggerUrl", base + "/devtools/browser"}}));
  auto list = cdp_http_get_json(fmt::format("http://127.0.0.1:{}/json/list", browser.port()), std::nullopt);
  ASSERT_TRUE(list) << list.error();
  // Two of the four scripted targets remain, in the order the browser gave them.
  ASSERT_EQ(list->size(), 2u) << list->dump();
  EXPECT_EQ((*list)[0], (Json{{"description", ""},
                              {"id", "PAGE1"},
                              {"title", "One"},
                              {"type", "page"},
                              {"url", "https://a.test/"},
                              {"webSocketDebuggerUrl", base + "/devtools/page/PAGE1"}}));
  EXPECT_EQ((*list)[1]["type"], "service_worker");

  // These go through raw_request with the secret written out, so the status is the gateway's own.
  // They show that a query does not change the route, that a known route with the wrong method
  // gives 405, and that a foreign origin gives 403 even with the right secret.
  struct Case {
    std::string head;
    int status;
  } cases[] = {
      {get("/" + secret + "/json/version", browser.port()), 200},
      {get("/" + secret + "/json/list?x=1", browser.port()), 200},
      {get("/" + secret + "/json/new?about:blank", browser.port()), 404},
      {get("/" + secret + "/", browser.port()), 404},
      {fmt::format("POST /{}/json/list HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", secret), 405},
      {get("/" + secret + "/devtools/page/NOPE", browser.port(), upgrade()), 404},
      {get("/" + secret + "/devtools/page/PAGE1", browser.port(), upgrade("http://evil.test")), 403},
      {get("/" + secret + "/devtools/other", browser.port(), upgrade()), 404},
  };
  for (const auto& c : cases) EXPECT_EQ(raw_request(browser.port(), c.head).status, c.status) << c.head;
}

// Idle connections of another process cannot crowd out the page: past the cap the oldest goes.
TEST(DevToolsGateway, IdleConnectionsMakeRoom) {
  ScriptedBrowser browser;
  const std::string secret = *DevToolsGateways::process().secret_for(browser.port());
  // Owns the sockets so that they stay open on this side; one that reads as ended was closed by
  // the gateway.
  std::vector<FileDescriptor> idle;
  for (std::size_t i = 0; i < k_gateway_reading_cap + 16; ++i) {
    FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(browser.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    idle.push_back(std::move(fd));
  }
  // This request is one connection more, so 16 + 1 = 17 of the idle ones have to go. It must still
  // be answered while the rest stay connected.
  EXPECT_EQ(raw_request(browser.port(), get("/" + secret + "/json/version", browser.port())).status, 200);
  // Closed sockets read as the end of the stream; the others have nothing to read.
  std::size_t closed = 0;
  for (const auto deadline = std::chrono::steady_clock::now() + 2s;
       closed < 17 && std::chrono::steady_clock::now() < deadline;) {
    // Counted afresh in each pass, since a closed socket keeps reading as closed and would
    // otherwise be added again.
    closed = 0;
    for (const auto& fd : idle) {
      char byte;
      // MSG_DONTWAIT makes an open idle socket return -1 at once, and only an orderly close gives
      // 0. MSG_PEEK leaves the stream as it was for the next pass.
      if (::recv(fd.get(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0) ++closed;
    }
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GE(closed, 17u);  // 16 over the cap, and one for the request
  EXPECT_LE(closed, 17u + 1);
}

// A browser that stops answering costs each waiting client the request deadline, then a 504.
TEST(DevToolsGateway, SilentBrowserAnswersGatewayTimeout) {
  ScriptedBrowser browser;
  const std::string secret = *DevToolsGateways::process().secret_for(browser.port());
  // From here the browser still drains the pipe, so the gateway's writes succeed and only the
  // missing reply can end the request.
  browser.hang();
  EXPECT_EQ(raw_request(browser.port(), get("/" + secret + "/json/version", browser.port())).status, 504);
  // The upgrade must also end in a plain 504: the session has to be attached before the handshake
  // is accepted.
  EXPECT_EQ(raw_request(browser.port(), get("/" + secret + "/devtools/page/PAGE1", browser.port(), upgrade())).status,
            504);
}

// The DevTools port range is read only from this process's gateways.
TEST(DevToolsGateway, WorkspacePortsWithoutAGatewayAreNotRead) {
  // Tries both ends of the range, as the bounds are inclusive. The exact error text shows that the
  // refusal came from the routing step, not from a failed connection.
  for (const unsigned port : {k_workspace_port_first, k_workspace_port_last}) {
    auto refused = cdp_http_get_json(fmt::format("http://127.0.0.1:{}/json/version", port), 100u);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), fmt::format("no workspace browser of this app answers on port {}", port));
  }
}

// A blocking WebSocket client. It uses only synchronous calls, so its io_context is never run, and
// it must be declared before the stream built on it.
class SocketClient {
 public:
  Result<void> open(std::uint16_t port, const std::string& target, const std::string& origin = "halyx://localhost") {
    try {
      beast::get_lowest_layer(m_socket).connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
      // The decorator has to be set before the handshake, which calls it to add the Origin header
      // to the upgrade request.
      m_socket.set_option(websocket::stream_base::decorator(
          [origin](websocket::request_type& request) { request.set(beast::http::field::origin, origin); }));
      // Throws when the server answers with anything but an upgrade; the catch below turns that
      // into a failed Result.
      m_socket.handshake(fmt::format("127.0.0.1:{}", port), target);
      return {};
    } catch (const std::exception& error) {
      return fail(error.what());
    }
  }
  void send(const Json& message) { m_socket.write(asio::buffer(message.dump())); }
  // The next message, or null when the socket closed.
  Json next() {
    beast::flat_buffer buffer;
    boost::system::error_code error;
    // This overload reports through the error code, so a closed connection becomes a null value
    // and does not throw.
    m_socket.read(buffer, error);
    if (error) return nullptr;
    return Json::parse(beast::buffers_to_string(buffer.data()));
  }
  void close() { m_socket.close(websocket::close_code::normal); }

 private:
  asio::io_context m_io;
  websocket::stream<beast::tcp_stream> m_socket{m_io};
};

TEST(DevToolsGateway, PageSocketIsAFlattenedSession) {
  ScriptedBrowser browser;
  const std::string secret = *DevToolsGateways::process().secret_for(browser.port());
  SocketClient page;
  ASSERT_TRUE(page.open(browser.port(), "/" + secret + "/devtools/page/PAGE1"));
  // A client cannot reach another session by naming it.
  page.send({{"id", 7}, {"method", "Runtime.evaluate"}, {"params", {{"expression", "1+1"}}}, {"sessionId", "SB"}});
  // The reply must come back with the client's own id and without the session id that the browser
  // put on it.
  EXPECT_EQ(page.next(), (Json{{"id", 7}, {"result", {{"echo", "Runtime.evaluate"}}}}));
  SocketClient whole;
  ASSERT_TRUE(whole.open(browser.port(), "/" + secret + "/devtools/browser"));
  // Uses id 7 again on purpose of the check: two clients share one pipe, and replies are told
  // apart by session, not by id.
  whole.send({{"id", 7}, {"method", "Target.createTarget"}});
  EXPECT_EQ(whole.next(), (Json{{"id", 7}, {"result", {{"echo", "Target.createTarget"}}}}));

  const auto received = browser.received();
  // Gives the session id of the first recorded message with that method, and a distinct text when
  // there is none, so a lost message is not mistaken for one without a session.
  const auto sent_on = [&](const std::string& method) {
    for (const auto& message : received)
      if (message.value("method", "") == method) return message.value("sessionId", "");
    return std::string("(not sent)");
  };
  EXPECT_EQ(sent_on("Runtime.evaluate"), "S1");
  EXPECT_EQ(sent_on("Target.createTarget"), "SB");

  // The client leaves: its session is detached. The browser ends a session: its client is closed.
  page.close();
  // Sent on SB, so the browser reports SB as detached. The next read must find the socket closed,
  // with neither the event nor a reply delivered first.
  whole.send({{"id", 8}, {"method", "Test.detachMe"}});
  EXPECT_TRUE(whole.next().is_null());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  bool detached = false;
  while (!detached && std::chrono::steady_clock::now() < deadline) {
    // The detach travels over the pipe after the client's close has completed, so the record is
    // fetched again in each round. The method is compared first because other messages may have no
    // params.
    for (const auto& message : browser.received())
      detached |= message.value("method", "") == "Target.detachFromTarget" && message["params"]["sessionId"] == "S1";
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(detached);
}

TEST(DevToolsGateway, EndsWithTheBrowser) {
  auto browser = std::make_unique<ScriptedBrowser>();
  const auto port = browser->port();
  const std::string secret = *DevToolsGateways::process().secret_for(port);
  SocketClient page;
  ASSERT_TRUE(page.open(port, "/" + secret + "/devtools/page/PAGE1"));
  // Only the pipe closes; the object lives on to the end of the test, and its destructor calls
  // exit() a second time without harm.
  browser->exit();
  EXPECT_TRUE(page.next().is_null());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The client's socket may close before the gateway is removed from the process's table, so the
  // lookup is repeated for up to 5 seconds.
  while (DevToolsGateways::process().secret_for(port) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(DevToolsGateways::process().secret_for(port));
  EXPECT_EQ(raw_request(port, get("/" + secret + "/json/version", port)).status, 0);  // nothing listens
}

}  // namespace
}  // namespace halyx
