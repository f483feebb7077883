// Hostile peers against real loopback sockets, with the limits shrunk so the suite is quick.

#include <dirent.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "agent_bridge/agent_bridge_state.h"
#include "agent_bridge/bridge_test_client.h"
#include "testing/app_data_folder.h"

namespace halyx {
namespace {

using namespace std::chrono_literals;
using testing::bridge_exchange;
using testing::RawClient;

const std::string k_token(48, 'k');
const std::string k_health_request = "GET /v1/health HTTP/1.1\r\n\r\n";

class SilentPage final : public BridgeEmitter {
 public:
  bool emit_request(const std::string&, const std::string&) override { return true; }
};

int thread_count() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
  }
  return count;
}

std::string status_line(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}
std::string body_of(const std::string& answer) {
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}
std::string message_of(const std::string& answer) {
  const auto body = Json::parse(body_of(answer), nullptr, false);
  return body.is_object() ? body["error"]["message"].get<std::string>() : "";
}

class BridgeHostileTest : public testing::AppDataTest {
 protected:
  std::uint16_t start(const BridgeLimits& limits) {
    auto started = m_state->start(k_token, std::nullopt, std::make_shared<SilentPage>(), limits);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    return started ? (*started)["port"].get<std::uint16_t>() : 0;
  }
  void TearDown() override {
    m_state->stop();
    AppDataTest::TearDown();
  }
  std::string post_head(std::uint64_t length, bool authorised) {
    return fmt::format("POST /v1/rpc HTTP/1.1\r\n{}Content-Length: {}\r\n\r\n",
                       authorised ? "Authorization: Bearer " + k_token + "\r\n" : "", length);
  }
  std::shared_ptr<AgentBridgeState> m_state = std::make_shared<AgentBridgeState>();
};

TEST_F(BridgeHostileTest, SlowPeersCannotStarveHealthCallsAndEndAsReadFailed) {
  BridgeLimits limits;
  limits.read_timeout = 1500ms;
  limits.request_deadline = 2500ms;
  const std::uint16_t port = start(limits);
  constexpr int k_slow = 200;
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < k_slow; ++i) slow.push_back(std::make_unique<RawClient>(port));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    // One byte a second on every slow socket: never silent for a whole read, never finishing a head.
    for (int second = 0; second < 4 && !done.load(); ++second) {
      for (auto& client : slow) client->send("G");
      for (int tick = 0; tick < 20 && !done.load(); ++tick) std::this_thread::sleep_for(50ms);
    }
  });
  int answered = 0;
  for (int i = 0; i < 100; ++i)
    if (status_line(bridge_exchange(port, k_health_request)) == "HTTP/1.1 200 OK") ++answered;
  EXPECT_EQ(answered, 100);
  for (auto& client : slow) {
    const std::string answer = client->read_all(10s);
    EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(message_of(answer), "read failed");
  }
  done = true;
  trickle.join();
}

TEST_F(BridgeHostileTest, ConnectionsPastTheCapAreClosedWithoutAByte) {
  BridgeLimits limits;
  limits.max_connections = 8;
  limits.request_deadline = 3s;
  const std::uint16_t port = start(limits);
  const int threads_before = thread_count();
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<RawClient>(port));
  while (m_state->open_connections() < 8) std::this_thread::yield();
  for (int i = 0; i < 40; ++i) {
    RawClient extra(port);
    ASSERT_TRUE(extra.connected());
    EXPECT_TRUE(extra.closed_silently()) << i;
  }
  EXPECT_LE(thread_count(), threads_before + 8);
  idle.clear();  // their threads end, and the bridge serves again
  while (m_state->open_connections() > 0) std::this_thread::yield();
  EXPECT_EQ(status_line(bridge_exchange(port, k_health_request)), "HTTP/1.1 200 OK");
}

TEST_F(BridgeHostileTest, HeadAndBodySizesAreRefusedBeforeTheBodyIsRead) {
  const std::uint16_t port = start({});
  {
    RawClient client(port);
    client.send(std::string(16'385, 'a'));
    const std::string answer = client.read_all();
    EXPECT_EQ(status_line(answer), "HTTP/1.1 413 Payload Too Large");
    EXPECT_EQ(message_of(answer), "request head too large");
  }
  {
    const std::string start_line = "GET /v1/health HTTP/1.1\r\nX-Pad: ";
    const std::string head = start_line + std::string(16'000 - start_line.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(head.size(), 16'000u);
    EXPECT_EQ(status_line(bridge_exchange(port, head)), "HTTP/1.1 200 OK");
  }
  struct Case {
    std::uint64_t length;
    bool authorised;
    std::string status, message;
  };
  for (const Case& c :
       {Case{9u << 20, true, "HTTP/1.1 413 Payload Too Large", "request body too large"},
        Case{8u << 20, false, "HTTP/1.1 401 Unauthorized",
             "missing or invalid bridge token (re-read bridge.json \u2014 it rotates on every start)"}}) {
    RawClient client(port);
    client.send(post_head(c.length, c.authorised));
    const std::string answer = client.read_all();  // answered with the body still unsent
    EXPECT_EQ(status_line(answer), c.status);
    EXPECT_EQ(message_of(answer), c.message);
    client.send(std::string(64 * 1024, 'x'));  // the rest, after the answer
  }
}

TEST_F(BridgeHostileTest, OneRequestPerConnectionAndPeersThatLeave) {
  BridgeLimits limits;
  limits.request_deadline = 3s;
  const std::uint16_t port = start(limits);
  const std::string pipelined = bridge_exchange(port, k_health_request + k_health_request);
  EXPECT_EQ(status_line(pipelined), "HTTP/1.1 200 OK");
  EXPECT_EQ(pipelined.find("HTTP/1.1", 1), std::string::npos);

  {
    RawClient client(port);
    client.send(post_head(100, true) + R"({"id":)");
    client.shut_write();
    const std::string answer = client.read_all();
    EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(message_of(answer), "connection closed mid-body");
  }

  // A peer that vanishes while its answer is on the way: the writes fail, the process lives.
  {
    RawClient client(port);
    client.send(post_head(2, true) + "{}");
    while (m_state->pending().waiting() == 0) std::this_thread::yield();
    client.close();
  }
  std::this_thread::sleep_for(50ms);  // the close reaches the bridge's socket first
  EXPECT_TRUE(m_state->respond("abr_1", std::string(256 * 1024, 'r')));
  while (m_state->open_connections() > 0) std::this_thread::yield();
  EXPECT_EQ(status_line(bridge_exchange(port, k_health_request)), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace halyx
