// One no-op command through the whole in-process road: envelope, invoke key, permission check,
// argument decoding and dispatch.

#include <benchmark/benchmark.h>

#include "framework/core_plugins.h"
#include "framework/invoke_router.h"
#include "testing/command_caller.h"

namespace halyx {
namespace {

void BM_NoOpCommandThroughTheRouter(benchmark::State& state) {
  const std::string key = "0123456789abcdefghij";
  FixedHostWindow window;
  testing::CommandCaller caller;
  PluginRegistry plugins;
  add_core_plugins(plugins, window);
  CommandRegistry& registry = caller.registry();
  // The body does nothing, so the time measured is that of the road itself. It has to answer on
  // the calling thread, since `answered` is a plain int read right after the loop.
  registry.bind("focus_native_window",
                [](const DecodedArgs&, CommandContext&) -> CallOutcome { return CommandReply(nullptr); });
  Dispatcher dispatcher{registry, caller.context()};
  InvokeRouter router{key, Acl::main_window(), plugins, dispatcher, caller.context()};
  const std::string message = R"({"cmd":"focus_native_window","key":")" + key + R"(","args":{"hwnd":4242}})";
  const CallOrigin origin{"main", true};
  int answered = 0;
  for (auto _ : state) {
    // Built anew for each pass, because the router takes the slot it answers. Only successes
    // count: a refusal adds 0.
    ReplySlot slot([&answered](CallOutcome outcome) { answered += outcome.has_value(); });
    router.route(message, origin, slot);
  }
  // Without this check, a call refused early would pass for a fast one.
  if (answered != static_cast<int>(state.iterations())) state.SkipWithError("a call was not answered");
}
BENCHMARK(BM_NoOpCommandThroughTheRouter)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace halyx
