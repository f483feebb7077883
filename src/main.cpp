// The program entry: start-up in its fixed order, then the event loop until the window closes.

#include <pthread.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "app/app_context.h"
#include "app/embedded_assets.h"
#include "app/shell_core.h"
#include "common/stderr_line.h"
#include "framework/invoke_key.h"
#include "host/web_process_tuning.h"
#include "host/webview_host.h"
#include "platform/sim/sim_platform.h"

namespace {

constexpr std::size_t k_context_stack_bytes = 8 * 1024 * 1024;

// The process's exit codes.
constexpr int k_exit_window_closed = 0;
constexpr int k_exit_start_failed = 1;      // the window, the maker origin under test automation
constexpr int k_exit_context_failed = 101;  // the context, its thread, the shell core

struct ContextBuild {
  halyx::AppContext context;
  bool ok = false;
};

void* build_context(void* out) {
  auto* build = static_cast<ContextBuild*>(out);
  try {
    build->context = halyx::build_app_context();
    build->ok = true;
  } catch (...) {
    build->ok = false;
  }
  return nullptr;
}

[[noreturn]] void fatal_start(const std::string& error) {
  halyx::write_stderr_line("fatal: halyx-shell application failed to start: " + error);
  std::_Exit(k_exit_start_failed);
}

// Ends the process without running any application code: threads that still run (bridge,
// capture, pools) must not turn the exit into an abort, and files on disk stay as they are.
[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace

int main() {
  using namespace halyx;
  // WebKit's helpers read these from the environment they inherit; no thread runs yet.
  tune_web_processes();
  // 1. Per-monitor DPI awareness; a refusal is harmless.
  auto platform = platform::sim::make_default_platform();
  (void)platform->set_process_dpi_awareness(2);
  // The process plugin and the updater end the app through the platform.
  platform->sim_shell_facilities().set_exit_handler([](int code) { end_process(code); });

  // 2. The builder and this launch's invoke key.
  auto key = generate_invoke_key();
  if (!key) fatal_start(key.error());
  const AssetCatalog assets(embedded_asset_entries(), embedded_asset_blob());
  WebviewHost host(assets, *key);

  // 3–5. Managed states, plugins in order, the dispatcher. The context they read is filled in step 6,
  // before any call can arrive.
  auto context = std::make_unique<ContextBuild>();
  auto core = ShellCore::create({*key, host, host, *platform, context->context});
  if (!core) {
    write_stderr_line(core.error());
    end_process(k_exit_context_failed);
  }

  // 6. The application context, built on its own thread with an 8 MiB stack.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, k_context_stack_bytes);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, &build_context, context.get());
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    write_stderr_line(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
    end_process(k_exit_context_failed);
  }
  pthread_join(thread, nullptr);
  if (!context->ok) {
    write_stderr_line("fatal: building the generated application context panicked during creation");
    end_process(k_exit_context_failed);
  }

  // Under test automation the maker is a loopback server, or no one.
  const char* automation = std::getenv("HALYX_TEST_AUTOMATION");
  if (automation && std::strcmp(automation, "1") == 0) {
    auto applied = apply_test_maker_origin(context->context, std::getenv("HALYX_TEST_MAKER_ORIGIN"), true);
    if (!applied) {
      write_stderr_line(applied.error());
      end_process(k_exit_start_failed);
    }
  }

  // 7–8. The window and its webview, then the event loop.
  host.set_platform(*platform);
  host.set_drop_recorder([&shell = **core](const std::vector<std::string>& paths) { shell.record_drop(paths); });
  for (const auto& script : (*core)->page_scripts()) host.add_page_script(script);
  if (auto opened = host.open(context->context, (*core)->router()); !opened) fatal_start(opened.error());
  host.run();
  end_process(k_exit_window_closed);
}
