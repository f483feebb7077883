// Hostile peers against real loopback sockets, with the limits shrunk where that keeps the suite
// quick: slow and idle peers, floods of sockets, sizes, Host names.

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "agent_bridge/agent_bridge_state.h"
#include "agent_bridge/bridge_http.h"
#include "agent_bridge/bridge_test_client.h"
#include "testing/app_data_folder.h"

namespace halyx {
namespace {

using namespace std::chrono_literals;
using testing::bridge_exchange;
using testing::RawClient;

const std::string k_token(48, 'k');

std::string health_request(std::uint16_t port) {
  return fmt::format("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port);
}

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

// Raises the soft descriptor limit to the hard one; answers the limit now in force.
rlim_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur;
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
    m_port = started ? (*started)["port"].get<std::uint16_t>() : 0;
    return m_port;
  }
  void TearDown() override {
    m_state->stop();
    AppDataTest::TearDown();
  }
  std::string post_head(std::uint64_t length, bool authorised) {
    return fmt::format("POST /v1/rpc HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n{}Content-Length: {}\r\n\r\n", m_port,
                       authorised ? "Authorization: Bearer " + k_token + "\r\n" : "", length);
  }
  std::shared_ptr<AgentBridgeState> m_state = std::make_shared<AgentBridgeState>();
  std::uint16_t m_port = 0;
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
    if (status_line(bridge_exchange(port, health_request(port))) == "HTTP/1.1 200 OK") ++answered;
  EXPECT_EQ(answered, 100);
  for (auto& client : slow) {
    const std::string answer = client->read_all(10s);
    EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(message_of(answer), "read failed");
  }
  done = true;
  trickle.join();
}

TEST_F(BridgeHostileTest, AtTheCapTheOldestHalfReadPeerGivesWayAndAWaitingOneNever) {
  BridgeLimits limits;
  limits.max_connections = 8;
  const std::uint16_t port = start(limits);
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(std::make_unique<RawClient>(port));
    waiting.back()->send(post_head(2, true) + "{}");
    while (m_state->pending().waiting() < waiting.size()) std::this_thread::yield();
  }
  std::vector<std::unique_ptr<RawClient>> half_read;
  auto add_half_read = [&] {
    half_read.push_back(std::make_unique<RawClient>(port));
    half_read.back()->send("GET /v1/hea");
    while (m_state->open_connections() < waiting.size() + 4) std::this_thread::yield();
  };
  for (int i = 0; i < 4; ++i) {
    half_read.push_back(std::make_unique<RawClient>(port));
    half_read.back()->send("GET /v1/hea");
    while (m_state->open_connections() < waiting.size() + half_read.size()) std::this_thread::yield();
  }
  // Each newcomer at the cap closes the oldest half-read peer, without a byte, and is served;
  // a fresh half-read peer then fills the cap again.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(status_line(bridge_exchange(port, health_request(port))), "HTTP/1.1 200 OK") << i;
    EXPECT_TRUE(half_read[i]->closed_silently()) << i;
    // The answered newcomer is gone once its peer has closed.
    while (m_state->open_connections() > waiting.size() + 3) std::this_thread::yield();
    add_half_read();
  }
  for (std::size_t i = 4; i < half_read.size(); ++i) EXPECT_FALSE(half_read[i]->closed_silently(50ms)) << i;
  EXPECT_EQ(m_state->pending().waiting(), 4u);
  // With every place taken by a peer waiting for its answer, the newcomer is the one closed.
  half_read.clear();
  while (m_state->open_connections() > waiting.size()) std::this_thread::yield();
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(std::make_unique<RawClient>(port));
    waiting.back()->send(post_head(2, true) + "{}");
    while (m_state->pending().waiting() < waiting.size()) std::this_thread::yield();
  }
  RawClient extra(port);
  ASSERT_TRUE(extra.connected());
  EXPECT_TRUE(extra.closed_silently());
  EXPECT_EQ(m_state->pending().waiting(), 8u);
  EXPECT_TRUE(m_state->respond("abr_1", "answered"));
  EXPECT_EQ(body_of(waiting[0]->read_all()), "answered");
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
    const std::string start_line = health_request(port).substr(0, health_request(port).size() - 2) + "X-Pad: ";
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
  const std::string pipelined = bridge_exchange(port, health_request(port) + health_request(port));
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
  EXPECT_EQ(status_line(bridge_exchange(port, health_request(port))), "HTTP/1.1 200 OK");
}

// A request read whole is let go of as soon as it is answered, though the peer keeps its socket;
// one whose declared body is still coming is drained, so the late bytes cannot reset the answer.
TEST_F(BridgeHostileTest, AnAnsweredConnectionClosesAtOnceOnlyWhenNoBytesAreDue) {
  BridgeLimits limits;
  limits.drain_time = 3s;
  const std::uint16_t port = start(limits);
  const struct {
    const char* name;
    std::string head;
    std::string late;
    bool held;
  } cases[] = {
      {"no body", health_request(port), "", false},
      {"a declared body",
       fmt::format("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nContent-Length: 4\r\n\r\n", port), "late", true},
      {"bytes beyond the head, read with it", health_request(port) + "more", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(port);
    client.send(c.head);
    pollfd readable{client.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 5000), 1);
    std::this_thread::sleep_for(100ms);  // the bridge's close, when it comes at once, is done by now
    EXPECT_EQ(m_state->open_connections(), c.held ? 1u : 0u);
    if (!c.late.empty()) client.send(c.late);
    const std::string answer = client.read_all(5s);
    EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(body_of(answer), bridge_health_body());
    client.close();
    while (m_state->open_connections() > 0) std::this_thread::yield();
  }
}

// A socket whose connect goes on in the background, so thousands are opened without waiting for each.
FileDescriptor connect_in_background(std::uint16_t port) {
  FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int connected = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (connected != 0 && errno != EINPROGRESS) return FileDescriptor();
  return fd;
}

TEST_F(BridgeHostileTest, AFloodOfIdleSocketsLeavesHealthAnswered) {
  // One peer opens 500 sockets a second for 30 s and leaves them idle; another asks for health
  // every 300 ms and must be answered within a second.
  constexpr int k_per_second = 500;
  constexpr auto k_flood_time = 30s;
  const rlim_t descriptors = raise_descriptor_limit();
  ASSERT_GT(descriptors, 2048u);
  // Sockets the flooding peer keeps; beyond that it drops its oldest, which the bridge closed long ago.
  const std::size_t kept = std::min<std::size_t>(k_per_second * 30, descriptors - 1024);
  const std::uint16_t port = start({});
  const int threads_before = thread_count();
  std::atomic<bool> flooding{true};
  std::atomic<int> opened{0};
  std::thread flood([&] {
    std::deque<FileDescriptor> idle;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; flooding.load(); ++i) {
      std::this_thread::sleep_until(begin + i * 1000ms / k_per_second);
      if (idle.size() == kept) idle.pop_front();
      idle.push_back(connect_in_background(port));  // the flood never waits for the bridge
      ++opened;
    }
  });
  int asked = 0;
  int answered_in_time = 0;
  int max_threads = 0;
  const auto until = std::chrono::steady_clock::now() + k_flood_time;
  while (std::chrono::steady_clock::now() < until) {
    const auto asked_at = std::chrono::steady_clock::now();
    RawClient client(port);
    const bool sent = client.connected() && client.send(health_request(port));
    const std::string answer = sent ? client.read_all(1s) : "";
    ++asked;
    if (status_line(answer) == "HTTP/1.1 200 OK" && std::chrono::steady_clock::now() - asked_at <= 1s)
      ++answered_in_time;
    max_threads = std::max(max_threads, thread_count());
    std::this_thread::sleep_until(asked_at + 300ms);
  }
  flooding = false;
  flood.join();
  RecordProperty("sockets_opened", opened.load());
  RecordProperty("health_asked", asked);
  RecordProperty("health_answered_within_1s", answered_in_time);
  RecordProperty("threads_before_and_most_during", fmt::format("{} {}", threads_before, max_threads));
  EXPECT_GE(opened.load(), k_per_second * 25);  // the flood really ran at about its rate
  EXPECT_GE(answered_in_time * 100, asked * 99) << answered_in_time << " of " << asked;
  EXPECT_LE(max_threads, threads_before + 2);  // the two test threads, none for the sockets
}

TEST_F(BridgeHostileTest, FiveThousandIdleSocketsCostNoThread) {
  constexpr std::size_t k_idle = 5000;
  if (raise_descriptor_limit() < 2 * k_idle + 512) GTEST_SKIP() << "needs about 10,500 descriptors";
  BridgeLimits limits;
  limits.max_connections = k_idle + 100;  // every one of them held open by the bridge
  limits.read_timeout = 120s;             // and none closed for silence while the others connect
  limits.request_deadline = 120s;
  const std::uint16_t port = start(limits);
  const int threads_before = thread_count();
  std::vector<FileDescriptor> idle;
  for (std::size_t i = 0; i < k_idle; ++i) {
    // Fewer in flight than the listen backlog holds: a full backlog drops connects for a second.
    for (int wait = 0; wait < 10'000 && i >= m_state->open_connections() + 64; ++wait)
      std::this_thread::sleep_for(100us);
    idle.push_back(connect_in_background(port));
    ASSERT_TRUE(idle.back().valid()) << i;
  }
  for (int i = 0; i < 20'000 && m_state->open_connections() < k_idle; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(m_state->open_connections(), k_idle);
  RecordProperty("threads_before_and_with_idle_sockets", fmt::format("{} {}", threads_before, thread_count()));
  // At most as many: an earlier test's stopped bridge may end its event thread meanwhile.
  EXPECT_LE(thread_count(), threads_before);
  EXPECT_EQ(status_line(bridge_exchange(port, health_request(port))), "HTTP/1.1 200 OK");
  idle.clear();
  for (int i = 0; i < 30'000 && m_state->open_connections() > 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(m_state->open_connections(), 0u);
  EXPECT_LE(thread_count(), threads_before);
}

TEST_F(BridgeHostileTest, OnlyTheBridgesOwnAddressInHostIsServed) {
  const std::uint16_t port = start({});
  const std::string p = std::to_string(port);
  const std::string refused = fmt::format("Host must be 127.0.0.1:{0}, localhost:{0} or [::1]:{0}", port);
  struct Case {
    std::string host_lines;
    bool served;
  };
  const std::vector<Case> cases = {
      {"Host: 127.0.0.1:" + p + "\r\n", true},
      {"Host: localhost:" + p + "\r\n", true},
      {"Host: [::1]:" + p + "\r\n", true},
      {"host: LocalHost:" + p + "  \r\n", true},
      {"Host: rebound.example:" + p + "\r\nHost: 127.0.0.1:" + p + "\r\n", true},  // the last one counts
      {"", false},
      {"Host:\r\n", false},
      {"Host: 127.0.0.1\r\n", false},
      {"Host: localhost\r\n", false},
      {"Host: 127.0.0.1:" + std::to_string(port + 1) + "\r\n", false},
      {"Host: 127.0.0.1:0" + p + "\r\n", false},
      {"Host: rebound.example:" + p + "\r\n", false},
      {"Host: 127.0.0.1.rebound.example:" + p + "\r\n", false},
      {"Host: localhost.:" + p + "\r\n", false},
      {"Host: 127.0.0.2:" + p + "\r\n", false},
      {"Host: ::1:" + p + "\r\n", false},
      {"Host: 127.0.0.1:" + p + "\r\nHost: rebound.example:" + p + "\r\n", false},
  };
  for (const auto& c : cases) {
    const std::string answer = bridge_exchange(port, "GET /v1/health HTTP/1.1\r\n" + c.host_lines + "\r\n");
    if (c.served) {
      EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK") << c.host_lines;
    } else {
      EXPECT_EQ(status_line(answer), "HTTP/1.1 403 Forbidden") << c.host_lines;
      EXPECT_EQ(message_of(answer), refused) << c.host_lines;
    }
  }
  // Before routing and before the token: any path, any method, a valid token.
  for (const std::string& request :
       std::vector<std::string>{"GET /elsewhere HTTP/1.1\r\nHost: rebound.example\r\n\r\n",
                                "POST /v1/rpc HTTP/1.1\r\nHost: rebound.example:" + p + "\r\nAuthorization: Bearer " +
                                    k_token + "\r\nContent-Length: 2\r\n\r\n{}"}) {
    EXPECT_EQ(message_of(bridge_exchange(port, request)), refused) << request;
  }
}

}  // namespace
}  // namespace halyx
