#include "provider_http/native_fetch_head.h"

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
  for (const std::string url :
       {"https://example.com/installer.exe", "https://CORVANTHE.AI/installer.exe", "http://corvanthe.ai/installer.exe",
        "https://corvanthe.ai.evil.com/x", " https://corvanthe.ai/x", "https://corvanthe.ai"}) {
    auto answer = native_fetch_head(url, std::nullopt);
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(answer.error(), refusal) << url;
  }
}

TEST(NativeFetchHead, SendsHeadWithNoCacheAndFollowsRedirects) {
  ScriptedHttpServer server([](const std::string& request, ScriptedConnection& connection) {
    if (request.starts_with("HEAD /releases/latest"))
      connection.send("HTTP/1.1 302 Found\r\nLocation: /download/halyx.exe\r\nContent-Length: 0\r\n\r\n");
    else
      connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nX-Size: big\r\nX-Name: caf\xC3\xA9\r\n\r\n");
  });
  const std::string origin = server.url("/");
  auto answer = fetch_head_under_origin(server.url("/releases/latest"), 3000, origin);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], 200);
  EXPECT_EQ((*answer)["headers"]["content-length"], "1234");
  EXPECT_EQ((*answer)["headers"]["x-size"], "big");
  EXPECT_FALSE((*answer)["headers"].contains("x-name"));
  EXPECT_FALSE(answer->contains("body"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("HEAD /releases/latest HTTP/1.1\r\n"));
  EXPECT_NE(requests[0].find("\r\nCache-Control: no-cache\r\n"), std::string::npos);
}

TEST(NativeFetchHead, AFailedSendAnswersTheClientsText) {
  ScriptedHttpServer server([](const std::string&, ScriptedConnection&) {});
  auto answer = fetch_head_under_origin(server.url("/x"), 3000, server.url("/"));
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().empty());
  EXPECT_EQ(answer.error().find("provider_http"), std::string::npos);
}

// Both bodies are bound and reached through the dispatcher with the command layer's texts.
class ProviderCommands : public ::testing::Test {
 protected:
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

  auto head = run("native_fetch_head", {{"url", server.url("/")}});
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "native_fetch_head only accepts https://corvanthe.ai/ URLs");
}

}  // namespace
}  // namespace halyx
