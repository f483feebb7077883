/*
 * Checks the HEAD request both directly and through the command layer, along with the argument
 * errors of provider_http_request. Direct tests that need an answer pass a scripted server's own
 * URL as the origin, since the fixed origin would refuse it; each server answers from a callback
 * and records the requests it got, which the tests then count and read. The fixture at the end
 * sends named calls with JSON arguments through a caller that holds the bound commands.
 */
#include "provider_http/native_fetch_head.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/command_table.h"
#include "framework/dispatcher.h"
#include "provider_http/provider_http_commands.h"
#include "testing/command_caller.h"
#include "testing/scripted_http_server.h"

namespace halyx {
namespace {

using testing::http_answer;
using testing::ScriptedConnection;
using testing::ScriptedHttpServer;

TEST(NativeFetchHead, RefusesEveryOriginButTheMakers) {
  const std::string refusal = "native_fetch_head only accepts https://corvanthe.ai/ URLs";
  // Near misses of the origin follow: another host, an upper-case host, plain http, a longer host
  // name, a leading space and a missing final slash. The exact refusal text shows that the prefix
  // check stopped the call, not a failed connection.
  for (const std::string url :
       {"https://example.com/installer.exe", "https://CORVANTHE.AI/installer.exe", "http://corvanthe.ai/installer.exe",
        "https://corvanthe.ai.evil.com/x", " https://corvanthe.ai/x", "https://corvanthe.ai"}) {
    auto answer = native_fetch_head(url, std::nullopt);
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(answer.error(), refusal) << url;
  }
}

TEST(NativeFetchHead, SendsHeadWithNoCacheAndAnswersStatusAndFilteredHeaders) {
  ScriptedHttpServer server([](const std::string&, ScriptedConnection& connection) {
    // The accented letter's two bytes lie above 0x7E, so that header must be missing from the
    // answer. The length 1234 describes a body that a HEAD answer does not carry.
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nX-Size: big\r\nX-Name: caf\xC3\xA9\r\n\r\n");
  });
  auto answer = fetch_head_under_origin(server.url("/download/halyx.exe"), 3000, server.url("/"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], 200);
  EXPECT_EQ((*answer)["headers"]["content-length"], "1234");
  EXPECT_EQ((*answer)["headers"]["x-size"], "big");
  EXPECT_FALSE((*answer)["headers"].contains("x-name"));
  EXPECT_FALSE(answer->contains("body"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("HEAD /download/halyx.exe HTTP/1.1\r\n"));
  EXPECT_NE(requests[0].find("\r\nCache-Control: no-cache\r\n"), std::string::npos);
}

// A redirect is never followed, whether it stays on the origin or leaves it: the answer names
// the status, and the place it names gets no request.
TEST(NativeFetchHead, ARedirectIsRefusedAndNotFollowed) {
  ScriptedHttpServer elsewhere(
      [](const std::string&, ScriptedConnection& connection) { connection.send(http_answer(200, "")); });
  struct Case {
    int status;
    std::string location;
  };
  // 304 is in the list without a Location: the status range alone decides, not the header.
  const std::vector<Case> cases = {
      {301, "/download/halyx.exe"},      {302, elsewhere.url("/internal")}, {303, "/other"}, {304, ""},
      {307, elsewhere.url("/internal")}, {308, "/download/halyx.exe"},
  };
  for (const auto& c : cases) {
    // A new server for each case keeps its request count at one when nothing is followed.
    ScriptedHttpServer server([&c](const std::string&, ScriptedConnection& connection) {
      std::string head = fmt::format("HTTP/1.1 {} Moved\r\nContent-Length: 0\r\n", c.status);
      if (!c.location.empty()) head += "Location: " + c.location + "\r\n";
      connection.send(head + "\r\n");
    });
    auto answer = fetch_head_under_origin(server.url("/releases/latest"), 3000, server.url("/"));
    ASSERT_FALSE(answer) << c.status;
    EXPECT_EQ(answer.error(), fmt::format("Installer moved (HTTP {}); check again later.", c.status));
    EXPECT_EQ(server.requests().size(), 1u) << c.status;
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(NativeFetchHead, AFailedSendAnswersTheClientsText) {
  // The handler sends nothing, so no status line arrives and the call has to end with a failure
  // text.
  ScriptedHttpServer server([](const std::string&, ScriptedConnection&) {});
  auto answer = fetch_head_under_origin(server.url("/x"), 3000, server.url("/"));
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().empty());
  // The prefixes of the other command's failures must not appear in this one's.
  EXPECT_EQ(answer.error().find("provider_http"), std::string::npos);
}

// Both bodies are bound and reached through the dispatcher with the command layer's texts.
class ProviderCommands : public ::testing::Test {
 protected:
  // The duplicates are paths of keys given twice, such as "/req/url"; a Json object cannot hold
  // both, so they travel beside the arguments.
  CallOutcome run(const std::string& name, Json args, std::vector<std::string> duplicates = {}) {
    return caller.call(Call{name, std::move(args), std::move(duplicates)});
  }
  testing::CommandCaller caller{bind_provider_http_commands};
};

TEST_F(ProviderCommands, MalformedRequestsFailWithTheInvalidArgsText) {
  const std::string prefix = "invalid args `req` for command `provider_http_request`: ";
  struct Case {
    Json args;
    std::vector<std::string> duplicates;
    std::string error;
  };
  // The decoder gives only the part after the prefix. The last case has no req at all, so its text
  // has another form, without the prefix.
  const std::vector<Case> cases = {
      {{{"req", {{"method", "GET"}}}}, {}, prefix + "missing field `url`"},
      {{{"req", {{"url", true}}}}, {}, prefix + "invalid type: boolean `true`, expected a string"},
      {{{"req", {{"url", "http://h/"}}}}, {"/req/url"}, prefix + "duplicate field `url`"},
      {{{"req", "http://h/"}}, {}, prefix + "invalid type: string \"http://h/\", expected a map"},
      {Json::object(), {}, "command provider_http_request missing required key req"},
  };
  for (const auto& c : cases) {
    auto outcome = run("provider_http_request", c.args, c.duplicates);
    ASSERT_FALSE(outcome) << c.args.dump();
    EXPECT_EQ(outcome.error(), c.error);
  }
}

TEST_F(ProviderCommands, ForwardsThroughTheCommand) {
  ScriptedHttpServer server(
      [](const std::string&, ScriptedConnection& connection) { connection.send(http_answer(201, "made")); });
  auto outcome = run("provider_http_request", {{"req", {{"url", server.url("/v1/x")}, {"method", "POST"}}}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->json()["status"], 201);
  EXPECT_EQ(outcome->json()["body"], "made");

  // The server's URL is not under the built-in origin, so the command has to refuse it with that
  // origin's text.
  auto head = run("native_fetch_head", {{"url", server.url("/")}});
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "native_fetch_head only accepts https://corvanthe.ai/ URLs");
}

}  // namespace
}  // namespace halyx
