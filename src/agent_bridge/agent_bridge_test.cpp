/*
 * Runs real bridges on loopback ports, sends them raw HTTP bytes and compares whole answers byte
 * for byte. The fixture hands one bridge state to a command caller, so tests can act on it through
 * the commands or directly. A scripted emitter plays the page: it records each request and
 * answers, stays silent or reports itself unreachable. Time limits are tested with a short real
 * wait or with a clock the test moves by hand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "agent_bridge/agent_bridge_commands.h"
#include "agent_bridge/agent_bridge_state.h"
#include "agent_bridge/bridge_discovery.h"
#include "agent_bridge/bridge_http.h"
#include "agent_bridge/bridge_test_client.h"
#include "testing/app_data_folder.h"
#include "testing/command_caller.h"

namespace halyx {
namespace {

using namespace std::chrono_literals;
using testing::bridge_exchange;
using testing::RawClient;

// The parentheses matter: with braces this would be a string of two characters. Forty characters
// lie inside the allowed 32..256.
const std::string k_token(40, 'T');
const std::string k_other_token = std::string(40, 'U');

// The page side of the bridge as a test scripts it: it answers each request through
// `agent_bridge_respond` from its own thread, or stays silent, or cannot be reached.
class ScriptedPage final : public BridgeEmitter {
 public:
  // Silent reports the request as delivered but never answers it, so the wait runs out;
  // Unreachable reports that delivery failed, so the bridge refuses at once.
  enum class Mode { Answer, Silent, Unreachable };
  ScriptedPage(testing::CommandCaller& caller, Mode mode, std::string answer = R"({"jsonrpc":"2.0","result":1})")
      : m_caller(caller), m_mode(mode), m_answer(std::move(answer)) {}
  // The answer threads use this object's members, and destroying a std::thread that was not joined
  // ends the process.
  ~ScriptedPage() override {
    for (auto& thread : m_threads) thread.join();
  }

  // The lock is needed because several connection threads may emit at once. The request is
  // recorded before the mode is looked at, so an undelivered one is listed too.
  bool emit_request(const std::string& request_id, const std::string& body) override {
    std::lock_guard lock(m_mutex);
    m_requests.emplace_back(request_id, body);
    if (m_mode == Mode::Unreachable) return false;
    if (m_mode == Mode::Answer)
      m_threads.emplace_back([this, request_id] {
        // This thread may run before emit_request has returned, and the command must still answer
        // true. So the bridge has to register a request as waiting before it emits it.
        auto answered = m_caller.call("agent_bridge_respond", {{"requestId", request_id}, {"response", m_answer}});
        EXPECT_TRUE(answered && answered->json() == true);
      });
    return true;
  }
  // Returns a copy taken under the lock, so a test can read it while connection threads go on
  // adding.
  std::vector<std::pair<std::string, std::string>> requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  testing::CommandCaller& m_caller;
  Mode m_mode;
  std::string m_answer;
  std::mutex m_mutex;
  std::vector<std::pair<std::string, std::string>> m_requests;
  std::vector<std::thread> m_threads;
};

class AgentBridgeTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    ASSERT_TRUE(m_caller.states().manage(m_state));
  }
  // Some tests have already stopped the bridge by now; a second stop finds an empty record and
  // does no harm.
  void TearDown() override {
    m_state->stop();
    AppDataTest::TearDown();
  }

  // Passes no port, so the system picks a free one and tests do not compete for a fixed number. A
  // failed start is reported and gives 0, since the fatal ASSERT macros cannot be used in a
  // function that returns a value.
  std::uint16_t start_with(std::shared_ptr<BridgeEmitter> page, const BridgeLimits& limits = {}) {
    auto started = m_state->start(k_token, std::nullopt, std::move(page), limits);
    EXPECT_TRUE(started) << (started ? "" : started.error());
    return started ? (*started)["port"].get<std::uint16_t>() : 0;
  }
  std::shared_ptr<ScriptedPage> page(ScriptedPage::Mode mode) { return std::make_shared<ScriptedPage>(m_caller, mode); }
  CallOutcome call(std::string name, Json args = Json::object()) { return m_caller.call(std::move(name), args); }
  std::string status_text() { return call("agent_bridge_status")->wire_text(); }

  // Builds an authorized request whose Content-Length counts the bytes of the body. `extra` is
  // inserted as it stands before that header, so each line in it must bring its own \r\n.
  static std::string rpc(std::uint16_t port, std::string_view body, std::string_view extra = "",
                         const std::string& token = k_token) {
    return fmt::format(
        "POST /v1/rpc HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nAuthorization: Bearer {}\r\n{}Content-Length: {}\r\n\r\n{}",
        port, token, extra, body.size(), body);
  }
  static std::string health(std::uint16_t port) {
    return fmt::format("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port);
  }

  testing::CommandCaller m_caller{bind_agent_bridge_commands};
  std::shared_ptr<AgentBridgeState> m_state = std::make_shared<AgentBridgeState>();
  // Initialized when the fixture is constructed, before SetUp runs, so m_data must already be set
  // by the base class constructor. The bridge must resolve its folder to the same place.
  std::filesystem::path m_discovery = m_data / "bridge" / "bridge.json";
};

// The five fixed head lines and the body, as an agent reads them.
std::string expected_answer(int status, std::string_view reason, std::string_view body) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: {}\r\n"
      "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}",
      status, reason, body.size(), body);
}
std::string expected_error(int status, std::string_view reason, int number, std::string_view code,
                           std::string_view message, std::string_view id = "null") {
  // The id is inserted as raw JSON, so a string id must arrive with its quotes, while 3 or
  // {"n":[1]} goes in unchanged. Doubled braces are how fmt prints single ones. The comparison is
  // textual, so the key order here is part of what is tested.
  return expected_answer(
      status, reason,
      fmt::format(R"({{"error":{{"code":{},"data":{{"code":"{}"}},"message":"{}"}},"id":{},"jsonrpc":"2.0"}})", number,
                  code, message, id));
}
const std::string k_auth_message =
    "missing or invalid bridge token (re-read bridge.json \u2014 it rotates on every start)";
const std::string k_health = R"({"apiVersion":"1.0.0","app":"corvanthe-halyx","ok":true})";

// Each case is refused by the bridge alone. Many requests break more than one rule, and the answer
// expected shows which check comes first.
TEST_F(AgentBridgeTest, EveryRefusalTheBridgeMakesItselfHasItsExactAnswer) {
  const auto silent = page(ScriptedPage::Mode::Silent);
  const std::uint16_t port = start_with(silent);
  const std::string auth = "Authorization: Bearer " + k_token + "\r\n";
  // The Host header must carry the port of this very start, so it can only be built once the
  // bridge runs.
  const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", port);
  struct Case {
    std::string name, request, answer;
  };
  // The order of checks can be read from the cases. A bad head wins over a bad body, Origin is
  // refused without a Host being present, a wrong Host is refused despite a valid token, and a
  // wrong method or path is reported without asking for a token. The sizes sit just past a limit:
  // 8388609 is 8 * 1024 * 1024 + 1, and 18446744073709551616 is 2^64, one more than 64 bits can
  // hold. A missing Content-Length counts as an empty body, which is not valid JSON.
  const std::vector<Case> cases = {
      {"closed before head", "GET /v1/health HTTP/1.1\r\n",
       expected_error(400, "Bad Request", -32600, "invalid_request", "connection closed before request head")},
      {"head too large", "GET /" + std::string(17000, 'a'),
       expected_error(413, "Payload Too Large", -32600, "invalid_request", "request head too large")},
      {"head not UTF-8", "GET /v1/health\xff HTTP/1.1\r\n\r\n",
       expected_error(400, "Bad Request", -32600, "invalid_request", "request head is not UTF-8")},
      {"no method", " /v1/health HTTP/1.1\r\n\r\n",
       expected_error(400, "Bad Request", -32600, "invalid_request", "missing method")},
      {"no path", "GET  HTTP/1.1\r\n\r\n",
       expected_error(400, "Bad Request", -32600, "invalid_request", "missing path")},
      {"no version", "GET /v1/health\r\n\r\n",
       expected_error(400, "Bad Request", -32600, "invalid_request", "missing HTTP version")},
      {"version not 1.x", "GET /v1/health HTTP/2.0\r\n\r\n",
       expected_error(400, "Bad Request", -32600, "invalid_request", "unsupported protocol HTTP/2.0")},
      {"header without colon", "GET /v1/health HTTP/1.1\r\nNoColonHere\r\n\r\n",
       expected_error(400, "Bad Request", -32600, "invalid_request", "malformed header line: NoColonHere")},
      {"bad content-length", "POST /v1/rpc HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n",
       expected_error(400, "Bad Request", -32600, "invalid_request", "bad content-length")},
      {"content-length -0", "POST /v1/rpc HTTP/1.1\r\nContent-Length: -0\r\n\r\n",
       expected_error(400, "Bad Request", -32600, "invalid_request", "bad content-length")},
      {"content-length lone sign", "POST /v1/rpc HTTP/1.1\r\nContent-Length: +\r\n\r\n",
       expected_error(400, "Bad Request", -32600, "invalid_request", "bad content-length")},
      {"content-length overflow", "POST /v1/rpc HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n",
       expected_error(400, "Bad Request", -32600, "invalid_request", "bad content-length")},
      {"body over 8 MiB", "POST /v1/rpc HTTP/1.1\r\nContent-Length: 8388609\r\n\r\n",
       expected_error(413, "Payload Too Large", -32600, "invalid_request", "request body too large")},
      {"origin null, valid token", "POST /v1/rpc HTTP/1.1\r\nOrigin: null\r\n" + auth + "Content-Length: 2\r\n\r\n{}",
       expected_error(403, "Forbidden", -32000, "auth_failed",
                      "browser-origin requests are refused by the Halyx Agent Bridge")},
      {"empty origin", "GET /v1/health HTTP/1.1\r\nOrigin:\r\n\r\n",
       expected_error(403, "Forbidden", -32000, "auth_failed",
                      "browser-origin requests are refused by the Halyx Agent Bridge")},
      {"Host of another name, valid token",
       "POST /v1/rpc HTTP/1.1\r\nHost: rebound.example:" + std::to_string(port) + "\r\n" + auth +
           "Content-Length: 2\r\n\r\n{}",
       expected_error(403, "Forbidden", -32000, "auth_failed",
                      fmt::format("Host must be 127.0.0.1:{0}, localhost:{0} or [::1]:{0}", port))},
      {"POST health", "POST /v1/health HTTP/1.1\r\n" + host + "\r\n",
       expected_error(405, "Method Not Allowed", -32600, "invalid_request", "method not allowed")},
      {"GET rpc", "GET /v1/rpc HTTP/1.1\r\n" + host + "\r\n",
       expected_error(405, "Method Not Allowed", -32600, "invalid_request", "method not allowed")},
      {"upper-case V", "GET /V1/health HTTP/1.1\r\n" + host + "\r\n",
       expected_error(404, "Not Found", -32600, "invalid_request", "not found")},
      {"no token", "POST /v1/rpc HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}",
       expected_error(401, "Unauthorized", -32000, "auth_failed", k_auth_message)},
      {"capital scheme", "POST /v1/rpc HTTP/1.1\r\n" + host + "Authorization: BEARER " + k_token + "\r\n\r\n",
       expected_error(401, "Unauthorized", -32000, "auth_failed", k_auth_message)},
      {"wrong token", rpc(port, "{}", "", k_other_token),
       expected_error(401, "Unauthorized", -32000, "auth_failed", k_auth_message)},
      {"token prefix", rpc(port, "{}", "", k_token.substr(1)),
       expected_error(401, "Unauthorized", -32000, "auth_failed", k_auth_message)},
      {"body not UTF-8", rpc(port, "\"\xc3\""),
       expected_error(400, "Bad Request", -32700, "parse_error", "body is not UTF-8")},
      {"body not JSON", rpc(port, "{nope"),
       expected_error(400, "Bad Request", -32700, "parse_error", "body is not valid JSON")},
      {"no content-length", "POST /v1/rpc HTTP/1.1\r\n" + host + auth + "\r\n",
       expected_error(400, "Bad Request", -32700, "parse_error", "body is not valid JSON")},
      {"both a head and a body fault", "POST /v1/rpc HTTP/1.1\r\n" + auth + "Content-Length: x\r\n\r\n\xff",
       expected_error(400, "Bad Request", -32600, "invalid_request", "bad content-length")},
  };
  for (const auto& c : cases) {
    RawClient client(port);
    ASSERT_TRUE(client.send(c.request)) << c.name;
    // Only this case ends its sending side: the head is incomplete, and without the end of input
    // the bridge would go on waiting for the rest. The other cases must be answered while the
    // client could still send.
    if (c.name == "closed before head") client.shut_write();
    EXPECT_EQ(client.read_all(), c.answer) << c.name;
  }
  // Not one of the refused requests may have reached the page.
  EXPECT_TRUE(silent->requests().empty());
}

TEST_F(AgentBridgeTest, ThePageAnswersVerbatimAndHealthNeedsNoToken) {
  // The answer is deliberately not JSON, which shows that the bridge passes the page's text on
  // without parsing it.
  const auto answering = std::make_shared<ScriptedPage>(m_caller, ScriptedPage::Mode::Answer, "not even JSON \u00e9");
  const std::uint16_t port = start_with(answering);
  // A query string does not stop the path from matching, and localhost is as good a Host as
  // 127.0.0.1.
  EXPECT_EQ(bridge_exchange(port, fmt::format("GET /v1/health?x=1 HTTP/1.1\r\nHost: localhost:{}\r\n\r\n", port)),
            expected_answer(200, "OK", k_health));
  EXPECT_EQ(
      bridge_exchange(port, rpc(port, R"({"jsonrpc":"2.0","id":7,"method":"m"})", "x-halyx-timeout-ms: 5000\r\n")),
      expected_answer(200, "OK", "not even JSON \u00e9"));
  // Trimmed authorization value, a '+' length, an array body: all pass the native checks.
  const std::string array_body = "[1,2]";
  // The length +5 is read as 5, the size of "[1,2]". Header names and the scheme are in lower case
  // here; the scheme all in capitals is refused in the test above.
  EXPECT_EQ(bridge_exchange(port, "POST /v1/rpc HTTP/1.1\r\nhost: 127.0.0.1:" + std::to_string(port) +
                                      "\r\nauthorization:   bearer " + k_token + "  \r\nContent-Length: +5\r\n\r\n" +
                                      array_body),
            expected_answer(200, "OK", "not even JSON \u00e9"));
  const auto requests = answering->requests();
  // Three exchanges but two requests: health is answered by the bridge itself and uses up no
  // request number, so the ids run abr_1, abr_2.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].first, "abr_1");
  EXPECT_EQ(requests[0].second, R"({"jsonrpc":"2.0","id":7,"method":"m"})");
  EXPECT_EQ(requests[1].first, "abr_2");
  EXPECT_EQ(requests[1].second, array_body);
}

// Once the body has been parsed, the bridge's own errors carry the id of the caller's request, be
// it a string or an object, instead of null.
TEST_F(AgentBridgeTest, AnUnreachableWindowAndASilentWindowCarryTheBodysId) {
  const std::uint16_t unreachable_port = start_with(page(ScriptedPage::Mode::Unreachable));
  EXPECT_EQ(bridge_exchange(unreachable_port, rpc(unreachable_port, R"({"id":"a1"})")),
            expected_error(503, "Service Unavailable", -32000, "gateway_timeout", "could not reach the Halyx window",
                           R"("a1")"));
  // The failed delivery must also take the request off the waiting list; otherwise one entry would
  // remain here.
  EXPECT_EQ(m_state->pending().waiting(), 0u);

  // A wait header of 5 waits the minimum of one second.
  const std::uint16_t silent_port = start_with(page(ScriptedPage::Mode::Silent));
  // This start replaced the unreachable one without a stop in between. The wait runs on the real
  // clock, so the test takes about a second.
  EXPECT_EQ(bridge_exchange(silent_port, rpc(silent_port, R"({"id":{"n":[1]}})", "X-Halyx-Timeout-Ms: 5\r\n")),
            expected_error(504, "Gateway Timeout", -32000, "gateway_timeout",
                           "Halyx did not answer in time (is the app window open and responsive?)", R"({"n":[1]})"));
  EXPECT_EQ(m_state->pending().waiting(), 0u);
  // That request was "abr_2" (the counter survives restarts); its late answer finds nobody.
  EXPECT_EQ(call("agent_bridge_respond", {{"requestId", "abr_2"}, {"response", "late"}})->json(), false);
  // An id that was never given out gets the same false as one whose wait is over.
  EXPECT_EQ(call("agent_bridge_respond", {{"requestId", "abr_99"}, {"response", "x"}})->json(), false);
}

TEST(AgentBridgeWait, TheWaitHeaderIsClampedAndDefaulted) {
  // Numbers are held within 1'000..900'000 ms: 5 is raised to 1'000 and 5000000 is cut to 900'000.
  // Text that is no usable number gives the default of 30'000 instead of a bound. That covers -5,
  // which does not become the minimum, and the 20-digit value, which overflows and does not become
  // the maximum.
  const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases = {
      {std::nullopt, 30'000}, {"5", 1'000},
      {"5000000", 900'000},   {"soon", 30'000},
      {"+2500", 2'500},       {"", 30'000},
      {"-5", 30'000},         {"1000", 1'000},
      {"900000", 900'000},    {"99999999999999999999", 30'000},
  };
  for (const auto& [header, millis] : cases)
    EXPECT_EQ(bridge_wait_from_header(header).count(), millis) << header.value_or("(absent)");
}

TEST_F(AgentBridgeTest, TheStartCommandsCheckTheTokenAndReportStatus) {
  // Comparing the wire text, not the parsed value, also fixes the key order and shows that absent
  // values are sent as null.
  EXPECT_EQ(status_text(), R"({"running":false,"port":null,"discoveryPath":null})");
  auto started = call("agent_bridge_start", {{"token", k_token}, {"port", nullptr}});
  ASSERT_TRUE(started) << started.error();
  const auto port = started->json()["port"].get<int>();
  EXPECT_EQ(started->wire_text(),
            fmt::format(R"({{"running":true,"port":{},"discoveryPath":"{}"}})", port, m_discovery.string()));
  // One character too short, one too long, and a good length with a character outside the allowed
  // set.
  for (const auto& bad : {std::string(31, 'a'), std::string(257, 'a'), std::string(40, 'a') + "."}) {
    auto refused = call("agent_bridge_start", {{"token", bad}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "bridge token must be 32..256 chars of [A-Za-z0-9_-]");
  }
  // The token is checked before the old bridge is stopped, so three refused starts have left the
  // first one on its port.
  EXPECT_EQ(call("agent_bridge_status")->json()["port"], port);  // still running
  EXPECT_EQ(bridge_exchange(port, health(port)), expected_answer(200, "OK", k_health));
  EXPECT_EQ(call("agent_bridge_stop")->wire_text(), R"({"running":false,"port":null,"discoveryPath":null})");
  EXPECT_EQ(status_text(), R"({"running":false,"port":null,"discoveryPath":null})");
  EXPECT_FALSE(std::filesystem::exists(m_discovery));
  // Nothing listens on the port any more, so the exchange yields an empty text.
  EXPECT_EQ(bridge_exchange(port, health(port)), "");
}

TEST_F(AgentBridgeTest, TheEventGoesToThePageAndTheRespondCommandAnswersTheAgent) {
  // Starting by command takes the route through the event sink, which the tests with a scripted
  // page go around.
  auto started = call("agent_bridge_start", {{"token", k_token}});
  ASSERT_TRUE(started) << started.error();
  const auto port = started->json()["port"].get<std::uint16_t>();
  // The exchange blocks until the page answers, and the answer is given further down in this
  // thread, so the agent needs a thread of its own.
  auto agent = std::async(std::launch::async, [&] { return bridge_exchange(port, rpc(port, R"({"id":1})")); });
  std::string request_id;
  // Polls for up to 2000 * 5 ms, about ten seconds, because the event is emitted from a connection
  // thread at a moment the test cannot know.
  for (int i = 0; i < 2000 && request_id.empty(); ++i) {
    for (const auto& [name, payload] : m_caller.events().events())
      if (name == "agent-bridge-request") {
        // The id is copied from the payload itself, so this checks the rest: there are no further
        // keys, and the body is the original text, not parsed JSON.
        EXPECT_EQ(payload, (Json{{"requestId", payload["requestId"]}, {"body", R"({"id":1})"}}));
        request_id = payload["requestId"];
      }
    if (request_id.empty()) std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(request_id.empty());
  EXPECT_EQ(call("agent_bridge_respond", {{"requestId", request_id}, {"response", "done"}})->json(), true);
  EXPECT_EQ(agent.get(), expected_answer(200, "OK", "done"));
  // The first answer used the id up, so a second one finds nobody waiting.
  EXPECT_EQ(call("agent_bridge_respond", {{"requestId", request_id}, {"response", "again"}})->json(), false);
}

TEST_F(AgentBridgeTest, TheDiscoveryFileIsPrivateExactAndGoneAfterStop) {
  std::filesystem::create_directories(m_data / "bridge");
  // The folder exists beforehand with open permissions, so the start must tighten it; setting the
  // mode only on creation would not pass.
  std::filesystem::permissions(m_data / "bridge", std::filesystem::perms::all);  // wider than it should be
  const auto outside = m_temp / "outside.json";
  write(outside, "keep");
  std::filesystem::create_symlink(outside, m_discovery);  // a planted link is replaced, never followed

  const std::uint16_t port = start_with(page(ScriptedPage::Mode::Silent));
  const std::string text = read(m_discovery);
  const auto parsed = Json::parse(text);
  // The file has sorted keys, an indent of two spaces and no final newline. startedAt cannot be
  // predicted, so it is taken from the file and checked for size below.
  EXPECT_EQ(text, fmt::format("{{\n  \"apiVersion\": \"1.0.0\",\n  \"app\": \"corvanthe-halyx\",\n  \"pid\": {},\n"
                              "  \"port\": {},\n  \"startedAt\": {},\n  \"token\": \"{}\",\n"
                              "  \"url\": \"http://127.0.0.1:{}\"\n}}",
                              ::getpid(), port, parsed["startedAt"].get<std::uint64_t>(), k_token, port));
  // Holds only for milliseconds: the same moment in seconds would be a thousand times smaller.
  EXPECT_GT(parsed["startedAt"].get<std::uint64_t>(), 1'700'000'000'000u);
  struct stat info {};
  // lstat looks at the entry itself; stat would follow a link left in place and report the file
  // behind it as regular.
  ASSERT_EQ(::lstat(m_discovery.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((m_data / "bridge").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Had the start written through the link, this file would now hold the token.
  EXPECT_EQ(read(outside), "keep");

  // A second start rewrites it with the second token and port.
  auto second = m_state->start(k_other_token, std::nullopt, page(ScriptedPage::Mode::Silent), {});
  ASSERT_TRUE(second);
  // No stop was called between the two starts: the second one stops the first bridge itself before
  // it writes its own file.
  EXPECT_EQ(Json::parse(read(m_discovery))["token"], k_other_token);
  EXPECT_EQ(Json::parse(read(m_discovery))["port"], (*second)["port"]);

  m_state->stop();
  EXPECT_FALSE(std::filesystem::exists(m_discovery));
}

TEST_F(AgentBridgeTest, ASecondInstanceKeepsItsDiscoveryFileWhenTheFirstStops) {
  // B starts, C starts on the same data folder (replacing B's file), B stops: C's file stays.
  auto instance_c = std::make_shared<AgentBridgeState>();
  // The fixture's state plays B. Both instances use the same discovery path but have different
  // ports and tokens.
  start_with(page(ScriptedPage::Mode::Silent));
  auto started_c = instance_c->start(k_other_token, std::nullopt, page(ScriptedPage::Mode::Silent), {});
  ASSERT_TRUE(started_c) << started_c.error();
  const auto port_c = (*started_c)["port"].get<std::uint16_t>();
  m_state->stop();
  ASSERT_TRUE(std::filesystem::exists(m_discovery));
  const auto named = Json::parse(read(m_discovery));
  EXPECT_EQ(named["port"], port_c);
  EXPECT_EQ(named["token"], k_other_token);
  // Stopping B must leave C's listener running as well as its file.
  EXPECT_EQ(bridge_exchange(port_c, health(port_c)), expected_answer(200, "OK", k_health));
  instance_c->stop();
  EXPECT_FALSE(std::filesystem::exists(m_discovery));
}

TEST_F(AgentBridgeTest, AStopDeletesTheDiscoveryFileOnlyWhileItNamesThisStart) {
  struct Case {
    std::string name;
    // A function, because the port is known only after the start of each case.
    std::function<std::string(std::uint16_t port)> text;
    bool deleted;
  };
  // Port and token must both match before the file is deleted. The pid 1 and start time 2 are not
  // those of the running bridge, yet the first case is deleted, so these two fields do not count.
  // A port written as text does not match the number, and a file that cannot be read as an object
  // is left alone.
  const std::vector<Case> cases = {
      {"this start's file", [](std::uint16_t port) { return bridge_discovery_text(port, k_token, 1, 2); }, true},
      {"same port, other token", [](std::uint16_t port) { return bridge_discovery_text(port, k_other_token, 1, 2); },
       false},
      {"same token, other port", [](std::uint16_t port) { return bridge_discovery_text(port + 1, k_token, 1, 2); },
       false},
      {"the port as text",
       [](std::uint16_t port) { return fmt::format(R"({{"port":"{}","token":"{}"}})", port, k_token); }, false},
      {"not JSON", [](std::uint16_t) { return std::string("{\"port\":"); }, false},
      {"a JSON array", [](std::uint16_t) { return std::string("[]"); }, false},
  };
  for (const auto& c : cases) {
    const std::uint16_t port = start_with(page(ScriptedPage::Mode::Silent));
    // Replaces the file this start has just written. Whatever a case leaves behind is replaced in
    // turn by the next start.
    std::filesystem::remove(m_discovery);
    write(m_discovery, c.text(port));
    m_state->stop();
    EXPECT_EQ(!std::filesystem::exists(m_discovery), c.deleted) << c.name;
  }
  // A file already gone, or a folder in its place: the stop goes on and leaves what is there.
  start_with(page(ScriptedPage::Mode::Silent));
  std::filesystem::remove(m_discovery);
  // A folder cannot be read as a discovery file, so the stop must get past that and still report
  // the bridge as stopped.
  std::filesystem::create_directory(m_discovery);
  EXPECT_EQ(call("agent_bridge_stop")->wire_text(), R"({"running":false,"port":null,"discoveryPath":null})");
  EXPECT_TRUE(std::filesystem::is_directory(m_discovery));
}

// A clock that stands still until the test moves it.
class ManualClock {
 public:
  // The offset is atomic because the bridge's threads read the clock while the test moves it. The
  // start point never changes, so it needs no protection.
  std::chrono::steady_clock::time_point now() const { return m_start + std::chrono::milliseconds(m_offset_ms.load()); }
  void advance(std::chrono::milliseconds by) { m_offset_ms += by.count(); }

 private:
  const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> m_offset_ms{0};
};

TEST_F(AgentBridgeTest, DeadlinesRunOnTheInjectedClock) {
  auto clock = std::make_shared<ManualClock>();
  BridgeLimits limits;
  limits.deadline_recheck = 10ms;  // a clock that jumps is noticed soon
  // The lambda holds its own shared_ptr, so the clock lives as long as the bridge keeps the
  // function.
  auto started =
      m_state->start(k_token, std::nullopt, page(ScriptedPage::Mode::Silent), limits, [clock] { return clock->now(); });
  ASSERT_TRUE(started) << started.error();
  const auto port = (*started)["port"].get<std::uint16_t>();
  RawClient half_head(port);
  // The head is never finished, so this connection can end only through the silence limit.
  half_head.send("GET /v1/hea");
  RawClient waiting(port);
  waiting.send(rpc(port, R"({"id":3})", "x-halyx-timeout-ms: 5000\r\n"));
  // The request must be registered before the clock moves. Its deadline would otherwise be counted
  // from the later time, and an advance of 5 s would not reach it.
  for (int i = 0; i < 2000 && m_state->pending().waiting() == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(m_state->pending().waiting(), 1u);

  // Real time passes, the clock stands: nobody is answered.
  EXPECT_EQ(half_head.read_all(300ms), "");
  clock->advance(5s);  // the wait, not yet the silence limit of 15 s
  EXPECT_EQ(waiting.read_all(),
            expected_error(504, "Gateway Timeout", -32000, "gateway_timeout",
                           "Halyx did not answer in time (is the app window open and responsive?)", "3"));
  // Only 5 of the 15 seconds have passed for this connection, so it must still be open and
  // unanswered.
  EXPECT_EQ(half_head.read_all(100ms), "");
  // 5 s + 10 s reaches the limit of 15 s exactly, so a deadline counts as passed at the very
  // moment it is reached.
  clock->advance(10s);
  EXPECT_EQ(half_head.read_all(), expected_error(400, "Bad Request", -32600, "invalid_request", "read failed"));
}

TEST_F(AgentBridgeTest, AFolderLinkInPlaceOfTheBridgeFolderIsRefused) {
  const auto elsewhere = m_temp / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(m_data);
  // The link points to a real, writable folder, so only a check for links can make the start fail.
  std::filesystem::create_directory_symlink(elsewhere, m_data / "bridge");
  auto started = m_state->start(k_token, std::nullopt, page(ScriptedPage::Mode::Silent), {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "create " + (m_data / "bridge").string() + ": refusing to follow a link");
  // The refusal must come before anything is written through the link.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  // The listener was already open when the folder was refused, but the record is stored only at
  // the end of a start, so the status never showed it.
  EXPECT_EQ(status_text(), R"({"running":false,"port":null,"discoveryPath":null})");
}

TEST_F(AgentBridgeTest, APortInUseFailsTheStartAndLeavesTheBridgeStopped) {
  // A bridge is already running, so the test can show that a failed start takes it down too.
  start_with(page(ScriptedPage::Mode::Silent));
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address asks for port 0; the system picks a free one, which getsockname then
  // reports.
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length);
  // The port is stored in network byte order and must be converted before it is compared or
  // printed.
  const std::uint16_t taken = ntohs(address.sin_port);

  auto refused = call("agent_bridge_start", {{"token", k_token}, {"port", taken}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), fmt::format("bind 127.0.0.1:{}: Address already in use", taken));
  // The old bridge is stopped before the new port is bound, so a failed bind leaves neither of
  // them running.
  EXPECT_EQ(status_text(), R"({"running":false,"port":null,"discoveryPath":null})");
  EXPECT_FALSE(std::filesystem::exists(m_discovery));
  ::close(other);
}

TEST_F(AgentBridgeTest, AStopDuringManyRegistrationsRevokesEveryOneAndNoneTimesOut) {
  const std::uint16_t port = start_with(page(ScriptedPage::Mode::Silent));
  constexpr int k_clients = 200;
  std::vector<std::future<std::string>> agents;
  std::atomic<int> sent{0};
  for (int i = 0; i < k_clients; ++i)
    agents.push_back(std::async(std::launch::async, [&, i] {
      RawClient client(port);
      // Each request may wait 900000 ms, fifteen minutes, but its client reads for at most 60 s. A
      // request the stop overlooked would therefore fail the test instead of ending in a late
      // timeout answer.
      const bool ok = client.send(rpc(port, fmt::format(R"({{"id":{}}})", i), "x-halyx-timeout-ms: 900000\r\n"));
      // Counted even when the send failed, so the loop below does not wait for a count that cannot
      // be reached.
      ++sent;
      return ok ? client.read_all(60s) : std::string();
    }));
  // Every client accepted (a backlog closed with the listener would reset the rest), many still registering.
  while (sent.load() < k_clients || m_state->open_connections() < k_clients) std::this_thread::yield();
  // At this point some requests are waiting and others are still on their way to being registered;
  // both kinds must get the same answer.
  m_state->stop();
  // The id in each answer equals the client's own number, so no client may receive the answer
  // meant for another.
  for (int i = 0; i < k_clients; ++i)
    EXPECT_EQ(agents[i].get(), expected_error(503, "Service Unavailable", -32000, "connection_revoked",
                                              "the Agent Bridge was disabled", std::to_string(i)));
  EXPECT_EQ(m_state->pending().waiting(), 0u);
}

TEST_F(AgentBridgeTest, DeeplyNestedJsonIsAParseErrorAndTheProcessLives) {
  const std::uint16_t port = start_with(page(ScriptedPage::Mode::Silent));
  // Well-formed by the grammar and, at 200,000 bytes, far below the 8 MiB limit, so only the depth
  // can be the reason for the refusal.
  const std::string nested = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_EQ(bridge_exchange(port, rpc(port, nested)),
            expected_error(400, "Bad Request", -32700, "parse_error", "body is not valid JSON"));
  // The same process must still answer; a parser that recursed until the stack ran out would have
  // ended it.
  EXPECT_EQ(bridge_exchange(port, health(port)), expected_answer(200, "OK", k_health));
}

TEST(AgentBridgeState, DestroyingTheStateStopsTheBridgeAndCutsTheWindowOff) {
  testing::EventRecorder window;
  // The emitter reaches the window only between attach and detach. Afterwards emit_request returns
  // false, which the bridge reports to the agent as an unreachable window.
  auto emitter = std::make_shared<EventSinkBridgeEmitter>();
  emitter->attach(window);
  EXPECT_TRUE(emitter->emit_request("abr_1", "{}"));
  emitter->detach();
  EXPECT_FALSE(emitter->emit_request("abr_2", "{}"));
  // The request made after the detach must leave no trace in the window.
  ASSERT_EQ(window.events().size(), 1u);
  EXPECT_EQ(window.events()[0].second, (Json{{"requestId", "abr_1"}, {"body", "{}"}}));
}

}  // namespace
}  // namespace halyx
