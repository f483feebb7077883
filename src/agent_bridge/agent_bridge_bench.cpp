// GET "/v1/health" on a new connection per request, against Debian's nginx answering the same
// body and head, both on 127.0.0.1: latency on one connection, throughput on 64, and p99 with 200
// slow peers holding sockets open. nginx is started here on a free port from a temporary folder
// and ended by its pid; without /usr/sbin/nginx its rows are skipped (scripts/bench installs it).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "agent_bridge/agent_bridge_state.h"
#include "agent_bridge/bridge_http.h"
#include "agent_bridge/bridge_test_client.h"
#include "testing/app_data_folder.h"

namespace halyx {
namespace {

using Clock = std::chrono::steady_clock;
// The bridge serves only a Host naming its own address and port, as every HTTP client sends it.
std::string health_request(std::uint16_t port) {
  // Ends in the blank line that completes a request head, so a server can answer without waiting
  // for more bytes. The port in Host has to be the one connected to.
  return fmt::format("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port);
}
constexpr const char* k_nginx = "/usr/sbin/nginx";

// Stands in for the page that `start` wants as its emitter: it drops both strings and reports
// success.
class SilentPage final : public BridgeEmitter {
 public:
  bool emit_request(const std::string&, const std::string&) override { return true; }
};

// Port 0, left by the zeroed address, makes the kernel choose an unused loopback port;
// `getsockname` then reads back the choice, in network byte order.
std::uint16_t free_port() {
  FileDescriptor probe(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// The bridge and nginx, both up for the whole run.
struct Servers {
  // Declared first, so it is destroyed last, after the destructor body has stopped both servers
  // that use the folder.
  testing::TempFolder folder;
  std::shared_ptr<AgentBridgeState> bridge = std::make_shared<AgentBridgeState>();
  std::uint16_t bridge_port = 0;
  pid_t nginx_pid = -1;
  std::uint16_t nginx_port = 0;

  Servers() {
    ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
    // The environment is set first, so that a data folder looked up during start lies in the
    // temporary one. No port is asked for; the one taken is read from the reply. If start fails,
    // `bridge_port` stays 0 and the bridge's benchmarks skip.
    auto started = bridge->start(std::string(48, 'b'), std::nullopt, std::make_shared<SilentPage>(), {});
    if (started) bridge_port = (*started)["port"].get<std::uint16_t>();
    if (::access(k_nginx, X_OK) == 0) start_nginx();
  }
  ~Servers() {
    bridge->stop();
    // The check also covers nginx never started and a failed fork, both -1: `kill` with -1 would
    // signal every process this user may signal.
    if (nginx_pid > 0) {
      ::kill(nginx_pid, SIGTERM);
      ::waitpid(nginx_pid, nullptr, 0);
    }
  }

  void start_nginx() {
    nginx_port = free_port();
    const auto prefix = folder.path() / "nginx";
    std::filesystem::create_directories(prefix / "logs");
    // Doubled braces are literal ones for fmt; {0} is the folder, {1} the port, {2} the body.
    // `keepalive_timeout 0` closes each connection after its answer, and the temp paths keep
    // nginx's writes inside the folder. The unnamed stream closes at the end of this statement, so
    // the file is complete before the fork.
    std::ofstream(prefix / "nginx.conf") << fmt::format(
        "worker_processes 1;\nerror_log {0}/logs/error.log;\npid {0}/nginx.pid;\nevents {{ worker_connections 1024; "
        "}}\n"
        "http {{\n  access_log off;\n  keepalive_timeout 0;\n  client_body_temp_path {0}/body;\n"
        "  proxy_temp_path {0}/proxy;\n  fastcgi_temp_path {0}/fastcgi;\n  uwsgi_temp_path {0}/uwsgi;\n"
        "  scgi_temp_path {0}/scgi;\n  server {{\n    listen 127.0.0.1:{1};\n"
        "    location / {{\n      default_type \"application/json; charset=utf-8\";\n"
        "      add_header Cache-Control no-store;\n      return 200 '{2}';\n    }}\n  }}\n}}\n",
        prefix.string(), nginx_port, bridge_health_body());
    // "daemon off;" keeps nginx in the foreground, so this pid is nginx itself and the destructor
    // can signal and reap it. If exec fails, `_exit` ends the child without running the exit
    // handlers it inherited from the parent.
    nginx_pid = ::fork();
    if (nginx_pid == 0) {
      const std::string config = (prefix / "nginx.conf").string();
      ::execl(k_nginx, "nginx", "-p", prefix.c_str(), "-c", config.c_str(), "-g", "daemon off;", nullptr);
      ::_exit(127);
    }
    // Ready once it answers.
    for (int i = 0; i < 200; ++i) {
      if (!testing::bridge_exchange(nginx_port, health_request(nginx_port)).empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

Servers& servers() {
  // Built on the first call, with other benchmark threads waiting until it is done, and destroyed
  // at normal exit, which ends nginx.
  static Servers instance;
  return instance;
}

std::uint16_t port_of(bool nginx) {
  return nginx ? servers().nginx_port : servers().bridge_port;
}

void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  // A run that was skipped early may have no samples, and the indexing below needs at least one.
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  // With 2000 samples this is index 1980, leaving 19 slower ones; with 500 it is index 495,
  // leaving 4.
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void health_latency(benchmark::State& state, bool nginx) {
  // Looked up before the timed loop, so that starting the servers is not measured.
  const std::uint16_t port = port_of(nginx);
  if (port == 0) {
    state.SkipWithError("server not running");
    return;
  }
  const std::string request = health_request(port);
  std::vector<double> micros;
  for (auto _ : state) {
    const auto begin = Clock::now();
    const std::string answer = testing::bridge_exchange(port, request);
    // The clock is read before the answer is checked, so the check is not part of the sample.
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    if (answer.rfind("HTTP/1.1 200", 0) != 0) state.SkipWithError("no 200 answer");
  }
  report_percentiles(state, micros);
}

void health_throughput(benchmark::State& state, bool nginx) {
  const std::uint16_t port = port_of(nginx);
  if (port == 0) {
    state.SkipWithError("server not running");
    return;
  }
  const std::string request = health_request(port);
  for (auto _ : state) benchmark::DoNotOptimize(testing::bridge_exchange(port, request));
  // Each thread reports its own count and the library sums them before dividing by the time: 64
  // threads of 100 iterations give 6400 requests.
  state.counters["requests_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// 200 peers that opened a socket and sent part of a head, held for the whole measurement.
void health_under_slow_peers(benchmark::State& state, bool nginx) {
  const std::uint16_t port = port_of(nginx);
  if (port == 0) {
    state.SkipWithError("server not running");
    return;
  }
  std::vector<std::unique_ptr<testing::RawClient>> slow;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(std::make_unique<testing::RawClient>(port));
    // No blank line ends this head, so the server is left waiting for the rest of it.
    slow.back()->send("GET /v1/hea");
  }
  const std::string request = health_request(port);
  std::vector<double> micros;
  for (auto _ : state) {
    const auto begin = Clock::now();
    benchmark::DoNotOptimize(testing::bridge_exchange(port, request));
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
  report_percentiles(state, micros);
}

// The fixed iteration count sets the number of samples behind the percentiles.
BENCHMARK_CAPTURE(health_latency, halyx, false)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(health_latency, nginx, true)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(health_throughput, halyx, false)->Threads(64)->Iterations(100)->UseRealTime();
BENCHMARK_CAPTURE(health_throughput, nginx, true)->Threads(64)->Iterations(100)->UseRealTime();
BENCHMARK_CAPTURE(health_under_slow_peers, halyx, false)->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(health_under_slow_peers, nginx, true)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace halyx
