/*
 * Drives the provider request code over real loopback connections, with a scripted server in the
 * part of the model endpoint. A typical case gives the server a handler, sends through
 * send_provider_http_request, checks the answer or failure text, and then reads server.requests()
 * to see what went over the wire. The URL, method, time-out and record checks need no server.
 * Failure texts are compared word for word or by prefix, so rewording a message breaks cases here.
 * Objects that a handler captures by reference are declared before its server, so they outlive it.
 */
#include "provider_http/provider_http_request.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <future>

#include "testing/scripted_http_server.h"

namespace halyx {
namespace {

using namespace std::chrono_literals;
using testing::http_answer;
using testing::ScriptedConnection;
using testing::ScriptedHttpServer;

// Leaves the method unset, which the tests below rely on to get a GET.
ProviderHttpRequest get(std::string url) {
  ProviderHttpRequest request;
  request.url = std::move(url);
  return request;
}

// Keeps the line break that ends the last header, so a search for "\r\nName: value\r\n" also
// matches when that header comes last. The request must contain the blank line that ends its head.
std::string header_block(const std::string& request) {
  return request.substr(0, request.find("\r\n\r\n") + 2);
}

// A port with nothing listening: bind one, read it back, close it.
std::uint16_t closed_port() {
  std::uint16_t port = 0;
  {
    ScriptedHttpServer server([](const std::string&, ScriptedConnection&) {});
    port = server.port();
  }
  return port;
}

// No server runs here: each refusal has to come from looking at the URL and method alone.
TEST(ProviderHttpRequest, RefusesBadUrlsAndMethodsBeforeSending) {
  struct Case {
    std::string url;
    std::optional<std::string> method;
    std::string error;
  };
  // "localhost:8088/v1" has no "//", so it fails as a wrong scheme rather than as a missing host.
  // The lower-case "delete" is reported as DELETE, which pins that the method is put in upper case
  // before it is checked and shown.
  const std::vector<Case> cases = {
      {"ftp://example.com/x", {}, "provider_http_request only accepts http:// or https:// URLs"},
      {"localhost:8088/v1", {}, "provider_http_request only accepts http:// or https:// URLs"},
      {"http://user:pw@example.com/v1", {}, "provider URL must not contain credentials (user@host)"},
      {"https:///v1/models", {}, "provider URL has no host"},
      {"http://example.com/v1", "PUT", "provider_http_request: method PUT not allowed"},
      {"http://example.com/v1", "delete", "provider_http_request: method DELETE not allowed"},
  };
  for (const auto& c : cases) {
    auto request = get(c.url);
    request.method = c.method;
    auto answer = send_provider_http_request(request);
    ASSERT_FALSE(answer) << c.url;
    EXPECT_EQ(answer.error(), c.error) << c.url;
  }
}

TEST(ProviderHttpRequest, TimeoutBoundsAndShownUrl) {
  EXPECT_EQ(provider_total_timeout_ms(std::nullopt), 120000u);
  // Zero is an ordinary small value that is raised to the floor; it does not mean "no time-out".
  // Only an absent value selects the default.
  EXPECT_EQ(provider_total_timeout_ms(0), 1000u);
  EXPECT_EQ(provider_total_timeout_ms(500), 1000u);
  EXPECT_EQ(provider_total_timeout_ms(5000000), 900000u);
  EXPECT_EQ(provider_total_timeout_ms(2500), 2500u);
  // The cut falls at the first '?', so everything after it goes, including parameters that hold no
  // key.
  EXPECT_EQ(shown_provider_url("https://h/v1beta/models?key=SECRET&x=1"), "https://h/v1beta/models");
  EXPECT_EQ(shown_provider_url("http://h/v1"), "http://h/v1");
}

// Covers both directions of a successful call: how the response is turned into JSON, and which of
// the caller's headers reach the wire.
TEST(ProviderHttpRequest, AnswersTheSuccessShapeAndSendsOnlyWhatWasGiven) {
  ScriptedHttpServer server([](const std::string&, ScriptedConnection& connection) {
    // The body mixes a valid two-byte character with a lone 0xFF, and the headers hold a
    // duplicate, a non-ASCII value and a tab, so one response covers each conversion rule.
    connection.send(http_answer(200, "caf\xC3\xA9 \xFF ok",
                                "X-Dup: first\r\nX-Dup: second\r\nX-Bin: caf\xC3\xA9\r\nX-Tab: a\tb\r\n"
                                "Content-Type: application/json\r\n"));
  });
  ProviderHttpRequest request;
  request.url = server.url("/v1/chat/completions");
  request.method = "post";
  request.body = R"({"model":"m"})";
  // The last four belong to the transport and must be left out without failing the call. Their
  // mixed case checks that names are matched without regard to case.
  request.headers = {{"Authorization", "Bearer sk-1"},
                     {"Content-Type", "application/json"},
                     {"Host", "evil"},
                     {"ORIGIN", "http://evil"},
                     {"Connection", "close"},
                     {"content-length", "999"}};
  auto answer = send_provider_http_request(request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["status"], 200);
  // The valid C3 A9 is kept, while the single FF byte becomes the three bytes of U+FFFD.
  EXPECT_EQ((*answer)["body"], "caf\xC3\xA9 \xEF\xBF\xBD ok");
  EXPECT_TRUE((*answer)["elapsedMs"].is_number_unsigned());
  // The keys are collected in iteration order because comparing two JSON objects would not show a
  // change in the order of the fields.
  std::vector<std::string> order;
  for (const auto& item : answer->items()) order.push_back(item.key());
  EXPECT_EQ(order, (std::vector<std::string>{"status", "headers", "body", "elapsedMs"}));
  const OrderedJson& headers = (*answer)["headers"];
  // Header names come back in lower case, and the later of two equal names wins.
  EXPECT_EQ(headers["x-dup"], "second");
  // A value with bytes outside ASCII makes the header disappear from the answer instead of being
  // converted; a tab, checked next, is allowed.
  EXPECT_FALSE(headers.contains("x-bin"));
  EXPECT_EQ(headers["x-tab"], "a\tb");
  EXPECT_EQ(headers["content-type"], "application/json");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string head = header_block(requests[0]);
  EXPECT_TRUE(head.starts_with("POST /v1/chat/completions HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nAuthorization: Bearer sk-1\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  // One search covers two dropped headers, since both the Host and the Origin value contain this
  // word.
  EXPECT_EQ(head.find("evil"), std::string::npos);
  EXPECT_EQ(head.find("Connection: close"), std::string::npos);
  EXPECT_EQ(head.find("999"), std::string::npos);
  EXPECT_TRUE(requests[0].ends_with(R"({"model":"m"})"));
}

// libcurl adds a form Content-Type to a request with post fields by itself, and may add Expect for
// larger bodies. Both must be suppressed, and the method must stay GET although a body is sent.
TEST(ProviderHttpRequest, AddsNoContentTypeAndSendsABodyWithGet) {
  ScriptedHttpServer server(
      [](const std::string&, ScriptedConnection& connection) { connection.send(http_answer(200, "")); });
  auto request = get(server.url("/x"));
  request.body = "raw";
  ASSERT_TRUE(send_provider_http_request(request));
  const std::string sent = server.requests().at(0);
  EXPECT_TRUE(sent.starts_with("GET /x HTTP/1.1\r\n"));
  EXPECT_EQ(sent.find("Content-Type"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Expect"), std::string::npos) << sent;
  // The blank line directly before "raw" shows that the body is sent as it is, without chunk
  // framing.
  EXPECT_TRUE(sent.ends_with("\r\n\r\nraw"));
}

// An error status is still a success of the call: the caller gets 404 or 302 with headers and
// body, and only transport problems become failures.
TEST(ProviderHttpRequest, StatusesAreResultsAndRedirectsAreNotFollowed) {
  ScriptedHttpServer server([](const std::string& request, ScriptedConnection& connection) {
    if (request.starts_with("GET /missing"))
      connection.send(http_answer(404, "no such model"));
    else
      connection.send(http_answer(302, "", "Location: /elsewhere\r\n"));
  });
  auto missing = send_provider_http_request(get(server.url("/missing")));
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ((*missing)["status"], 404);
  EXPECT_EQ((*missing)["body"], "no such model");

  auto moved = send_provider_http_request(get(server.url("/moved")));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ((*moved)["status"], 302);
  EXPECT_EQ((*moved)["headers"]["location"], "/elsewhere");
  // One request for each call; following the redirect would have added a third for /elsewhere.
  EXPECT_EQ(server.requests().size(), 2u);
}

// The handler holds the connection for 10 s without sending, far beyond the 1000 ms limit, so only
// the client's own time-out can end the call.
TEST(ProviderHttpRequest, HeadTimeoutNamesTheUrlWithoutItsQuery) {
  ScriptedHttpServer server([](const std::string&, ScriptedConnection& connection) { connection.wait(10s); });
  auto request = get(server.url("/v1/models?key=SECRET"));
  request.timeout_ms = 200;  // raised to the 1000 ms floor
  auto answer = send_provider_http_request(request);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "provider_http_timeout: no answer from " + server.url("/v1/models") + " within 1000 ms");
}

// Seven of the 100 declared bytes arrive and then nothing. The head is complete by then, so the
// message must speak of the body, unlike the time-out in the test above.
TEST(ProviderHttpRequest, BodyTimeoutAfterTheHead) {
  ScriptedHttpServer server([](const std::string&, ScriptedConnection& connection) {
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
    connection.wait(10s);
  });
  auto request = get(server.url("/slow"));
  request.timeout_ms = 1000;
  auto answer = send_provider_http_request(request);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "provider_http_timeout: body from " + server.url("/slow") + " not complete within 1000 ms");
}

// Three points of failure get three prefixes: unreachable when no connection is made, dropped when
// it closes before an answer, and failed when it closes inside the body.
TEST(ProviderHttpRequest, ConnectFailureDroppedConnectionAndBrokenBody) {
  const std::uint16_t port = closed_port();
  const std::string closed = "http://127.0.0.1:" + std::to_string(port) + "/v1/models";
  auto unreachable = send_provider_http_request(get(closed + "?key=SECRET"));
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("provider_http_unreachable: could not connect to " + closed + " ("))
      << unreachable.error();
  EXPECT_EQ(unreachable.error().find("SECRET"), std::string::npos);
  // libcurl's text for the refusal is given once, not once from its error buffer and again for its code.
  const std::string refused = curl_easy_strerror(CURLE_COULDNT_CONNECT);
  // The first and the last position can only be equal if the text does not occur twice.
  EXPECT_EQ(unreachable.error().find(refused), unreachable.error().rfind(refused)) << unreachable.error();

  ScriptedHttpServer dropping([](const std::string& request, ScriptedConnection& connection) {
    // Declares 50 bytes but sends 5 before closing, so the head succeeds and the loss shows up
    // while the body is read.
    if (request.starts_with("GET /cut")) connection.send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort");
    // otherwise: close without an answer
  });
  auto dropped = send_provider_http_request(get(dropping.url("/drop")));
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().starts_with("provider_http_dropped: " + dropping.url("/drop") + " (")) << dropped.error();
  EXPECT_TRUE(dropped.error().ends_with(")"));

  auto cut = send_provider_http_request(get(dropping.url("/cut")));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("provider_http_failed: reading body: ")) << cut.error();
}

// A line break or NUL in a value, or a space, colon, line break or nothing at all as a name, fails
// the whole call. The header is not just left out, as Host or Origin would be.
TEST(ProviderHttpRequest, HeadersThatWouldSplitALineAreDroppedBeforeSending) {
  ScriptedHttpServer server(
      [](const std::string&, ScriptedConnection& connection) { connection.send(http_answer(200, "")); });
  // The NUL case passes its length of 3 explicitly; built from the bare literal, the string would
  // end at "a" and be a valid value.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"X-Ok", "a\r\nInjected: 1"},
      {"X-Ok", "a\nb"},
      {"X-Ok", std::string("a\0b", 3)},
      {"Bad Name", "v"},
      {"Bad:Name", "v"},
      {"", "v"},
      {"X\r\nInjected", "v"},
  };
  for (const auto& header : bad) {
    auto request = get(server.url("/h?key=SECRET"));
    request.headers = {header};
    auto answer = send_provider_http_request(request);
    ASSERT_FALSE(answer) << header.first;
    EXPECT_TRUE(answer.error().starts_with("provider_http_dropped: " + server.url("/h") + " (")) << answer.error();
    EXPECT_EQ(answer.error().find("SECRET"), std::string::npos);
  }
  // Checked after the whole loop: not one of the bad headers led to a request on the wire.
  EXPECT_TRUE(server.requests().empty());
}

// Tests the cap of 67108864 bytes from both sides: a body of exactly that size passes, while one
// that is larger fails, whether its length is declared up front or only shows while chunks arrive.
TEST(ProviderHttpRequest, BodyCapBoundary) {
  const std::string exact(k_provider_body_cap, 'a');
  ScriptedHttpServer server([&exact](const std::string& request, ScriptedConnection& connection) {
    if (request.starts_with("GET /exact")) {
      connection.send(http_answer(200, exact));
    } else if (request.starts_with("GET /declared")) {
      // Declares one byte too many and sends nothing more: only an early refusal answers.
      connection.send("HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n");
      // Holds the connection open longer than the client's 8000 ms limit, so a client that waited
      // for the body would report a time-out instead of the size.
      connection.wait(10s);
    } else {
      connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
      const std::string chunk(1 << 20, 'b');
      char size_line[32];
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
      // 80 chunks of 1048576 bytes make 83886080, well over the cap, which is already full after
      // 64. The client may hang up from then on, so a failed send simply ends the handler.
      for (int i = 0; i < 80; ++i)
        if (!connection.send(std::string(size_line) + chunk + "\r\n")) return;
      connection.send("0\r\n\r\n");
    }
  });
  auto passes = send_provider_http_request(get(server.url("/exact")));
  ASSERT_TRUE(passes) << passes.error();
  // Takes the string by reference, which avoids another copy of 64 MiB.
  EXPECT_EQ((*passes)["body"].get_ref<const std::string&>().size(), k_provider_body_cap);

  auto declared = get(server.url("/declared"));
  declared.timeout_ms = 8000;
  auto early = send_provider_http_request(declared);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), "provider_http_too_large: 67108865 bytes exceeds the 67108864 byte cap");

  auto streamed = send_provider_http_request(get(server.url("/chunked")));
  ASSERT_FALSE(streamed);
  // The count is the cap plus one, not the 83886080 bytes on offer: the message gives the point
  // where the limit was passed, since a chunked body has no known total.
  EXPECT_EQ(streamed.error(), "provider_http_too_large: 67108865 bytes exceeds the 67108864 byte cap");
}

TEST(ProviderHttpRequest, ConcurrentCallsProceedSideBySide) {
  // The server answers only once both requests are in, so calls that ran one after the other
  // would end in a time-out instead.
  ScriptedHttpServer* self = nullptr;
  // The handler needs the server it is being passed to, so it captures a pointer by reference. The
  // pointer is set before the first call goes out, and therefore before the handler can run.
  ScriptedHttpServer server([&self](const std::string&, ScriptedConnection& connection) {
    if (self->wait_for_requests(2, 5s)) connection.send(http_answer(200, "both"));
  });
  self = &server;
  auto call = [&server] {
    auto request = get(server.url("/pair"));
    // Shorter than the 5 s the handler waits for the second request, so a call left alone fails
    // here before the handler gives up.
    request.timeout_ms = 4000;
    return send_provider_http_request(request);
  };
  // The async policy puts each call on its own thread. With the default policy both could be
  // deferred until get() and then run one after the other.
  auto first = std::async(std::launch::async, call);
  auto second = std::async(std::launch::async, call);
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ((*a)["body"], "both");
  EXPECT_EQ((*b)["body"], "both");
}

TEST(ProviderHttpRequest, DecodesTheRecord) {
  struct Case {
    Json record;
    std::string error;  // empty: decodes
  };
  // The number cases differ on purpose: -5 is an integer out of range, hence "invalid value",
  // while 1.5 is the wrong kind, hence "invalid type". The last row shows that a null method
  // counts as absent and that an unknown key does no harm.
  const std::vector<Case> cases = {
      {Json::object(), "missing field `url`"},
      {{{"url", 5}}, "invalid type: integer `5`, expected a string"},
      {{{"url", "http://h/"}, {"headers", {{"a", 1}}}}, "invalid type: integer `1`, expected a string"},
      {{{"url", "http://h/"}, {"headers", Json::array()}}, "invalid type: sequence, expected a map"},
      {{{"url", "http://h/"}, {"timeoutMs", -5}}, "invalid value: integer `-5`, expected u64"},
      {{{"url", "http://h/"}, {"timeoutMs", 1.5}}, "invalid type: floating point `1.5`, expected u64"},
      {{{"url", "http://h/"}, {"method", nullptr}, {"extra", true}, {"timeoutMs", 2500}}, ""},
  };
  for (const auto& c : cases) {
    auto decoded = decode_provider_http_request(c.record);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded) << decoded.error();
      // These expectations are fixed for rows with an empty error, so another such row must also
      // use 2500 and no method.
      EXPECT_EQ(decoded->timeout_ms, 2500u);
      EXPECT_FALSE(decoded->method);
    } else {
      ASSERT_FALSE(decoded) << c.record.dump();
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace halyx
