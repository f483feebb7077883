// Typing a long text into a simulated multi-line edit, one character event after another as
// type_text_native sends it, with the journal limit the app uses: time and the peak of heap bytes
// in use while the events are applied (the caller's event batch is built beforehand).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/sim/sim_platform.h"

namespace {

// Bytes held through the replaced operators below, and the highest value seen since the benchmark
// last reset the peak.
std::atomic<std::size_t> g_heap_in_use{0};
std::atomic<std::size_t> g_heap_peak{0};

// Counts the usable size of the block instead of the requested size, because a release can ask the
// allocator for the usable size alone; both sides must use the same measure or the total drifts. A
// request for 0 bytes becomes 1, so a null result means failure.
void* counted_allocation(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) throw std::bad_alloc();
  const std::size_t now = g_heap_in_use += malloc_usable_size(block);
  // A failed exchange reloads peak, so the loop ends once this value is stored or another thread
  // has stored one at least as high.
  for (std::size_t peak = g_heap_peak; now > peak && !g_heap_peak.compare_exchange_weak(peak, now);) {
  }
  return block;
}

void counted_release(void* block) {
  if (!block) return;
  g_heap_in_use -= malloc_usable_size(block);
  std::free(block);
}

}  // namespace

// Replaces the global operator for the whole program, so library containers are counted as well;
// direct malloc calls are not.
void* operator new(std::size_t size) {
  return counted_allocation(size);
}
void* operator new[](std::size_t size) {
  return counted_allocation(size);
}
void operator delete(void* block) noexcept {
  counted_release(block);
}
void operator delete[](void* block) noexcept {
  counted_release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  counted_release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  counted_release(block);
}

namespace {

using namespace halyx;
using platform::InputEvent;
using platform::UnicodeEvent;

void BM_type_into_multiline_edit(benchmark::State& state) {
  const auto characters = static_cast<std::size_t>(state.range(0));
  std::vector<InputEvent> events;
  events.reserve(characters * 2);
  for (std::size_t i = 0; i < characters; ++i) {
    // Lines of 63 letters and a line break: i = 0 gives 'a', 25 gives 'z', 26 gives 'a' again and
    // 63 gives the break.
    const auto unit = static_cast<char16_t>(i % 64 == 63 ? u'\n' : u'a' + i % 26);
    events.push_back(UnicodeEvent{unit, false, 100});
    events.push_back(UnicodeEvent{unit, true, 100});
  }
  const Json scenario = Json::parse(R"({"windows": [{"hwnd": 1, "rect": [0, 0, 800, 600],
    "elements": [{"type": "edit", "id": "text", "rect": [0, 0, 800, 600], "value": "", "multiline": true}],
    "focused": "text"}]})");
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto sim = std::make_unique<platform::sim::SimPlatform>(platform::sim::k_default_journal_limit);
    if (!sim->desktop().load_scenario(scenario)) std::abort();
    // Taken after the scenario is loaded, so the event batch and the idle platform are left out of
    // the peak. The peak restarts from this value and can only grow, so the later subtraction
    // cannot go below zero.
    const std::size_t before = g_heap_in_use;
    g_heap_peak = before;
    state.ResumeTiming();
    if (sim->input().send(events) != events.size()) std::abort();
    state.PauseTiming();
    peak = std::max(peak, g_heap_peak - before);
    // Element 0 is the window's root, so the edit is element 1. The check proves that no character
    // was lost or doubled.
    if (sim->desktop().window(1)->elements[1].value->size() != characters) std::abort();
    // Destroyed while the clock is paused, so teardown is not timed.
    sim.reset();
    state.ResumeTiming();
  }
  state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  // This counter kind multiplies by the iteration count and divides by the time, giving characters
  // per second over the run.
  state.counters["chars_per_s"] =
      benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_type_into_multiline_edit)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
