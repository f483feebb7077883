// Hot paths of the desktop commands over the simulated desktop: the two element searches over a
// window of 8000 elements and the capture of a 1400 × 900 window.

#include <benchmark/benchmark.h>

#include "desktop/element_commands.h"
#include "desktop/window_capture.h"
#include "platform/sim/sim_platform.h"

namespace {

using namespace halyx;

// Builds one window with 7998 rows and a single button, which makes 8000 elements with the window
// itself. The button is listed after the rows, so a search in that order passes all of them before
// it reaches its target.
std::unique_ptr<platform::sim::SimPlatform> make_desktop() {
  auto sim = std::make_unique<platform::sim::SimPlatform>();
  const Json scenario = Json::parse(R"({"windows": [{"hwnd": 1, "title": "Big", "rect": [0, 0, 1400, 900],
    "elements": [
      {"repeat": 7998, "element": {"type": "listitem", "name": "Row {n} of the order table", "class": "Row",
                                   "rect": [0, 0, 1400, 20]}, "step": [0, 0]},
      {"type": "button", "name": "Submit order", "class": "Button", "rect": [600, 800, 120, 30]}]}],
    "foreground": 1})");
  // Aborts on a rejected scenario, since the benchmarks would otherwise time work on a desktop
  // without the window.
  if (!sim->desktop().load_scenario(scenario)) std::abort();
  return sim;
}

void BM_resolve_ui_element_8000(benchmark::State& state) {
  // The desktop is built before the loop, so its cost stays out of the measured time.
  auto sim = make_desktop();
  desktop::ElementDescriptor locator;
  locator.name = "Submit order";
  locator.control_type = "button";
  for (auto _ : state) {
    auto match = desktop::resolve_ui_element(*sim, 1, locator);
    // Keeps the compiler from discarding the unused result together with the work that made it.
    benchmark::DoNotOptimize(match);
  }
}
// Runs five times and reports only the aggregates, such as mean and median, which vary less than a
// single run.
BENCHMARK(BM_resolve_ui_element_8000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_find_ui_element_by_text_8000(benchmark::State& state) {
  auto sim = make_desktop();
  for (auto _ : state) {
    auto match = desktop::find_ui_element_by_text(*sim, 1, "submit order", std::string("button"));
    benchmark::DoNotOptimize(match);
  }
}
BENCHMARK(BM_find_ui_element_by_text_8000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_capture_window_png_1400x900(benchmark::State& state) {
  auto sim = make_desktop();
  for (auto _ : state) {
    // The last argument is the optional maximum width, left unset here.
    auto png = desktop::capture_window_png(sim->windowing(), sim->screen_capture(), 1, std::nullopt);
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_capture_window_png_1400x900)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
