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
#include "framework/invoke_key.h"
#include "host/web_process_tuning.h"
#include "host/webview_host.h"
#include "platform/sim/sim_platform.h"

namespace {

constexpr std::size_t k_context_stack_bytes = 8 * 1024 * 1024;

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
  std::fprintf(stderr, "fatal: halyx-shell application failed to start: %s\n", error.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// Ends the process without running any application code: threads that still run (bridge,
// capture, pools) must not turn the exit into an abort, and files on disk stay as they are.
[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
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
    std::fprintf(stderr, "%s\n", core.error().c_str());
    end_process(101);
  }

  // 6. The application context, built on its own thread with an 8 MiB stack.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, k_context_stack_bytes);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, &build_context, context.get());
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(created));
    end_process(101);
  }
  pthread_join(thread, nullptr);
  if (!context->ok) {
    std::fprintf(stderr, "fatal: building the generated application context panicked during creation\n");
    end_process(101);
  }

  // Under test automation the maker is a loopback server, or no one.
  const char* automation = std::getenv("HALYX_TEST_AUTOMATION");
  if (automation && std::strcmp(automation, "1") == 0) {
    auto applied = apply_test_maker_origin(context->context, std::getenv("HALYX_TEST_MAKER_ORIGIN"), true);
    if (!applied) {
      std::fprintf(stderr, "%s\n", applied.error().c_str());
      end_process(1);
    }
  }

  // 7–8. The window and its webview, then the event loop.
  host.set_platform(*platform);
  host.set_drop_recorder([&shell = **core](const std::vector<std::string>& paths) { shell.record_drop(paths); });
  for (const auto& script : (*core)->page_scripts()) host.add_page_script(script);
  if (auto opened = host.open(context->context, (*core)->router()); !opened) fatal_start(opened.error());
  host.run();
  end_process(0);
}
