#include "environment/devtools_http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "testing/scripted_http_server.h"

#include <atomic>
#include <thread>

namespace halyx {
namespace {
using namespace std::chrono_literals;

const std::string k_refusal = "cdp_http_get_json only accepts loopback http://\u2026/json\u2026 URLs";

TEST(DevToolsUrl, OnlyLoopbackJsonEndpoints) {
  struct Case {
    std::string url, sent;  // sent "" means refused
  } cases[] = {
      {"http://127.0.0.1:9222/json/version", "http://127.0.0.1:9222/json/version"},
      {"HTTP://LOCALHOST:9222/json/list", "http://LOCALHOST:9222/json/list"},
      {"http://[::1]:9222/json", "http://[::1]:9222/json"},
      {"http://127.0.0.1:9222/", ""},
      {"http://127.0.0.1:9222/devtools/json", ""},
      {"http://127.0.0.1/json/version", ""},  // no explicit port
      {"http://127.0.0.1:9222@evil.example/json/version", ""},
      {"http://localhost:9222:x@evil.example/json", ""},
      {"http://example.com:9222/json/version", ""},
      {"https://127.0.0.1:9222/json/version", ""},
      {"http://127.0.0.1.evil.example:80/json", ""},
      {"http://localhost:9222#@evil.example/json", ""},
  };
  for (const auto& c : cases) {
    auto checked = checked_devtools_url(c.url);
    if (c.sent.empty()) {
      ASSERT_FALSE(checked) << c.url << " was accepted as " << *checked;
      EXPECT_EQ(checked.error(), k_refusal);
    } else {
      ASSERT_TRUE(checked) << c.url;
      EXPECT_EQ(*checked, c.sent);
    }
  }
}

TEST(DevToolsUrl, TimeoutClamp) {
  EXPECT_EQ(devtools_timeout(std::nullopt), 2000ms);
  EXPECT_EQ(devtools_timeout(5), 100ms);
  EXPECT_EQ(devtools_timeout(60000), 15000ms);
  EXPECT_EQ(devtools_timeout(700), 700ms);
}

// Answers each connection with the next canned response, then closes; stops after the last one.
class CannedServer {
 public:
  explicit CannedServer(std::vector<std::string> responses) : m_responses(std::move(responses)) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    ::listen(m_fd, 4);
    m_thread = std::thread([this] { serve(); });
  }
  ~CannedServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
  }
  int port() const { return m_port; }
  std::vector<std::string> requests() const { return m_requests; }

 private:
  void serve() {
    for (const auto& response : m_responses) {
      pollfd waiting{m_fd, POLLIN, 0};
      int ready = 0;
      for (int i = 0; i < 100 && !m_stop && (ready = ::poll(&waiting, 1, 50)) == 0; ++i) {
      }
      if (ready != 1) return;
      const int client = ::accept(m_fd, nullptr, nullptr);
      char buffer[4096];
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      m_requests.emplace_back(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
      if (!response.empty()) ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  std::vector<std::string> m_responses;
  std::vector<std::string> m_requests;
  int m_fd = -1, m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

std::string http(std::string status, std::string body, std::string extra = "") {
  return fmt::format("HTTP/1.1 {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}", status, body.size(), extra,
                     body);
}

TEST(DevToolsHttp, AnswersAndFailures) {
  CannedServer server({http("200 OK", R"({"Browser":"Chromium/1"})"), http("404 Not Found", "{}"),
                       http("200 OK", "not json"),
                       http("302 Found", "{}", "Location: http://127.0.0.1:1/json/version\r\n")});
  const std::string url = fmt::format("http://localhost:{}/json/version", server.port());
  auto ok = cdp_http_get_json(url, std::nullopt);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ((*ok)["Browser"], "Chromium/1");
  auto missing = cdp_http_get_json(url, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "CDP HTTP 404");
  auto text = cdp_http_get_json(url, std::nullopt);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("cdp json: ")) << text.error();
  auto redirect = cdp_http_get_json(url, std::nullopt);  // never followed
  ASSERT_FALSE(redirect);
  EXPECT_EQ(redirect.error(), "CDP HTTP 302");
  ASSERT_FALSE(server.requests().empty());
  EXPECT_TRUE(server.requests()[0].starts_with("GET /json/version HTTP/1.1\r\n"));

  auto refused = cdp_http_get_json("http://127.0.0.1:1/json/version", 200u);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("cdp http: ")) << refused.error();
  EXPECT_EQ(cdp_http_get_json("http://127.0.0.1:1/", std::nullopt).error(), k_refusal);
}

// A JSON string body of `size` bytes, sent in pieces; `endless` keeps sending until the reader leaves.
void send_body(testing::ScriptedConnection& connection, std::size_t size, bool endless) {
  const std::string head = endless ? "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n\""
                                   : fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n\"", size);
  if (!connection.send(head)) return;
  const std::string piece(64 * 1024, 'a');
  std::size_t left = size - 2;
  for (std::size_t sent = 0; endless ? sent < (1u << 30) : left > 0;) {
    const std::size_t length = endless ? piece.size() : std::min(left, piece.size());
    if (!connection.send(std::string_view(piece).substr(0, length))) return;
    sent += length;
    left -= endless ? 0 : length;
  }
  connection.send("\"");
}

TEST(DevToolsHttp, BodyCap) {
  struct Case {
    std::size_t size;
    bool endless;
    bool accepted;
  } cases[] = {
      {k_devtools_reply_cap, false, true},
      {k_devtools_reply_cap + 1, false, false},
      {0, true, false},
  };
  for (const auto& c : cases) {
    testing::ScriptedHttpServer server(
        [&](const std::string&, testing::ScriptedConnection& connection) { send_body(connection, c.size, c.endless); });
    auto reply = cdp_http_get_json(server.url("/json/version"), 15000u);
    if (c.accepted) {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(reply->get<std::string>().size(), c.size - 2);
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), "DevTools reply larger than 8 MiB") << c.size;
    }
  }
}

TEST(DevToolsHttp, PortProbe) {
  CannedServer server({""});
  EXPECT_TRUE(loopback_port_in_use(static_cast<std::uint16_t>(server.port())));
}

}  // namespace
}  // namespace halyx
