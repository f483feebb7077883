// halyx-cmdhost: a test-only program that serves the real permission check, dispatcher and plugins
// over the simulated desktop on 127.0.0.1, so frontend suites can run against the native code
// without a webview.
//
// Protocol
//   Started with the app's environment (XDG folders). Binds 127.0.0.1 on a free port, prints one
//   line {"port":P,"token":"T"} on stdout, then serves. Ends on SIGTERM or SIGINT, when its standard
//   input closes, or after 10 minutes without a request.
//   POST /invoke   Authorization: Bearer T, body {"cmd":NAME,"args":{...}} or {"cmd":NAME,"bytes":B64}
//                  → 200 {"ok":true,"value":V} | {"ok":true,"bytes":B64} | {"ok":false,"error":TEXT}
//                  The call passes the same permission check (as the main window on the app's own
//                  pages) and the same dispatcher as in the app; synchronous commands run one at a
//                  time on one thread, as on the main thread.
//   GET /events    → {"events":[{"event":NAME,"payload":P},…]}: events emitted since the last call.
//   A missing or wrong token answers 401 and runs nothing.
//
//   The simulated desktop (platform/sim/README.md), same token; each answers 200
//   {"ok":true,"value":V} or {"ok":false,"error":TEXT} and runs on the main loop with the commands.
//   The desktop runs on a virtual clock here: the commands' waits move it on, and so does /sim/clock.
//   POST /sim/scenario  body: a scenario → the new state
//   GET  /sim/state     → windows (z-order, titles, element values, focus), foreground, clipboard,
//                         cursor, clock, live UI Automation objects, COM balance, drawing objects
//   GET  /sim/journal[?since=N] → {"next":M,"entries":[…]}: every effect from entry N on that the
//                         journal still keeps (the newest 10,000; a scenario's journal_limit changes it)
//   POST /sim/actions   body: an action or a list of actions, or {"actions":[…]} → the new state
//   POST /sim/clock     body: {"ms":N}: moves virtual time on and runs what falls due → {"clockMs":T}
//   POST /sim/picker    body: {"paths":[…]}: the next path picker answers these ([] is a cancel)
//   POST /sim/drop      body: {"paths":[…]}: a drop of these paths on the window, as the window
//                       records it: existing paths become Tailor roots (kept across runs), then the
//                       event "halyx://drag-drop" {type "drop", paths, position {0, 0}} → {"dropped":N}
//   GET  /sim/dialogs   → {"openedFolders":[…],"revealedFiles":[…],"pickTitles":[…]}

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/app_context.h"
#include "app/shell_core.h"
#include "common/base64.h"
#include "common/secure_random.h"
#include "common/stderr_line.h"
#include "framework/drag_drop_event.h"
#include "framework/ipc_message.h"
#include "http_server.h"
#include "main_loop.h"
#include "platform/sim/sim_platform.h"
#include "sim_routes.h"

namespace {

using namespace halyx;
using namespace halyx::cmdhost;

constexpr auto k_idle_limit = std::chrono::minutes(10);

class EventBuffer final : public EventSink {
 public:
  void emit(std::string name, Json payload) override {
    std::lock_guard lock(m_mutex);
    m_events.push_back({{"event", std::move(name)}, {"payload", std::move(payload)}});
  }
  Json take() {
    std::lock_guard lock(m_mutex);
    Json out = {{"events", std::move(m_events)}};
    m_events = Json::array();
    return out;
  }

 private:
  std::mutex m_mutex;
  Json m_events = Json::array();
};

std::string make_token() {
  auto bytes = secure_random_bytes(24);
  if (!bytes) return "";
  std::string token = base64_encode(*bytes);
  for (auto& c : token) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return token;
}

}  // namespace

int main() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread inherits the mask

  auto platform = platform::sim::make_default_platform();
  // Test suites drive time themselves (POST /sim/clock); the commands' waits then cost nothing.
  platform->desktop().set_clock_mode(platform::sim::ClockMode::Virtual);
  (void)platform->set_process_dpi_awareness(2);
  EventBuffer events;
  FixedHostWindow window;
  AppContext context = build_app_context();
  if (auto applied = apply_test_maker_origin(context, std::getenv("HALYX_TEST_MAKER_ORIGIN"), false); !applied) {
    write_stderr_line("halyx-cmdhost: " + applied.error());
    return 1;
  }
  auto core = ShellCore::create({"", events, window, *platform, context});
  if (!core) {
    write_stderr_line("halyx-cmdhost: " + core.error());
    return 101;
  }

  MainLoop loop;
  const std::string token = make_token();
  std::atomic<std::int64_t> last_request{std::chrono::steady_clock::now().time_since_epoch().count()};
  const CallOrigin origin{"main", true};

  const SimDrop drop = [&](const std::vector<std::string>& paths) {
    (*core)->record_drop(paths);
    events.emit(k_drag_drop_event, drag_drop_payload("drop", paths, 0, 0));
  };

  // Runs on the server's event thread: everything that takes time goes to the main loop, which answers.
  HttpServer server([&](const HttpRequest& request, const Respond& respond) {
    last_request = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto auth = request.headers.find("authorization");
    if (auth == request.headers.end() || auth->second != "Bearer " + token)
      return respond({401, R"({"error":"unauthorized"})"});
    if (request.method == "GET" && request.path == "/events") return respond({200, events.take().dump()});
    if (request.method == "POST" && request.path == "/invoke") {
      auto message = parse_ipc_message(request.body);
      if (!message) return respond({200, outcome_wire_text(fail(message.error()))});
      loop.post([&, call = std::move(message->call), respond]() mutable {
        (*core)->router().route_call(std::move(call), origin, ReplySlot([respond](CallOutcome outcome) {
                                       respond({200, outcome_wire_text(outcome)});
                                     }));
      });
      return;
    }
    if (handle_sim_route(request, *platform, loop, drop, respond)) return;
    respond({404, R"({"error":"no such route"})"});
  });
  auto port = server.start();
  if (!port) {
    write_stderr_line("halyx-cmdhost: " + port.error());
    return 1;
  }
  std::printf("%s\n", Json({{"port", *port}, {"token", token}}).dump().c_str());
  std::fflush(stdout);

  // Ends the loop on a signal, when stdin closes, or after the idle limit.
  std::thread watcher([&] {
    for (;;) {
      timespec wait{0, 200 * 1000 * 1000};
      if (sigtimedwait(&signals, nullptr, &wait) > 0) break;
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (::poll(&in, 1, 0) > 0) {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
      }
      const auto idle = std::chrono::steady_clock::now().time_since_epoch().count() - last_request.load();
      if (std::chrono::steady_clock::duration(idle) > k_idle_limit) break;
    }
    loop.quit();
  });
  loop.run();
  watcher.join();
  std::fflush(stdout);
  std::_Exit(0);  // like the app: no teardown of threads that may still run
}
