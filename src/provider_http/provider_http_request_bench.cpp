// Overhead of provider_http_request over a bare libcurl call to the same loopback server. Run with
// --benchmark_repetitions=9 --benchmark_report_aggregates_only=true and compare the medians.

#include <benchmark/benchmark.h>

#include "provider_http/curl_easy.h"
#include "provider_http/provider_http_request.h"
#include "testing/scripted_http_server.h"

namespace halyx {
namespace {

// The static local starts the server on first use and keeps that one instance for both benchmarks,
// so they measure against the same port and handler.
testing::ScriptedHttpServer& server() {
  static testing::ScriptedHttpServer instance([](const std::string&, testing::ScriptedConnection& connection) {
    connection.send(testing::http_answer(200, R"({"choices":[{"message":{"content":"ok"}}]})",
                                         "Content-Type: application/json\r\n"));
  });
  return instance;
}

// libcurl takes a return value other than the byte count it offered as a write error and aborts
// the transfer, so the full product must be returned.
size_t keep(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The baseline makes a new handle in each iteration, as each forwarded call builds its own client;
// reusing one here would keep the connection open and make the comparison unfair.
void BM_DirectLibcurl(benchmark::State& state) {
  const std::string url = server().url("/v1/chat/completions");
  for (auto _ : state) {
    auto curl = make_curl_easy();
    std::string body;
    curl_easy_setopt(curl->get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl->get(), CURLOPT_NOSIGNAL, 1L);
    // Setting the post fields also turns the request into a POST. libcurl keeps only the pointer,
    // which is fine for a literal.
    curl_easy_setopt(curl->get(), CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(curl->get(), CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl->get(), CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl->get()) != CURLE_OK) state.SkipWithError("direct call failed");
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_DirectLibcurl)->Unit(benchmark::kMicrosecond);

// The request is filled in before the loop, so its construction is not part of the measured time.
void BM_ProviderHttpRequest(benchmark::State& state) {
  ProviderHttpRequest request;
  request.url = server().url("/v1/chat/completions");
  request.method = "POST";
  request.body = "{}";
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
  for (auto _ : state) {
    auto answer = send_provider_http_request(request);
    if (!answer) state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ProviderHttpRequest)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace halyx
