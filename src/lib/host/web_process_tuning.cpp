#include "host/web_process_tuning.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/child_environment.h"

namespace halyx {
namespace {

constexpr const char* k_cpu_painting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
// Compositing through a software rasteriser keeps every layer twice in system memory (its painted
// tiles and their textures) besides the window's frame buffers: about 70 MiB for the app's first
// screen. Without it the page paints into one backing store; WebGL canvases still draw.
constexpr const char* k_no_compositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
constexpr const char* k_mmap_threshold = "MALLOC_MMAP_THRESHOLD_";
// Buffers of 1 MiB and more (canvases, decoded images) are mapped on their own and go back when
// freed. A lower threshold maps the web process's many mid-sized start-up allocations one by one,
// which delayed its first request by tens of milliseconds for no memory gained.
constexpr const char* k_mmap_threshold_bytes = "1048576";
// The share of the page's time its collector may take when woken by a timer rather than by a full
// heap. Every reply to a native call tells the engine a tenth of the heap may have become garbage,
// so under steady calls the timer spent its whole default share (5 %) collecting the app's heap,
// which holds little garbage: stalls of 5-13 ms many times a second. Collections a full heap asks
// for are unchanged, and an idle page is still collected within a fraction of a second.
constexpr const char* k_gc_timer_share = "JSC_collectionTimerMaxPercentCPU";
constexpr const char* k_gc_timer_share_value = "0.02";
// How warm a function must be before the engine compiles it in its optimising tier: thirty times
// the engine's default. At the default, the start-up code (the first render, the splash's frames)
// crossed it within seconds, and those compilations, each run once, left the optimising
// compiler's output and working memory resident: about 8 of the web process's 129 MiB. Code that
// stays hot, a worker's loops above all, still reaches the tier, a few milliseconds later.
constexpr const char* k_optimise_after = "JSC_thresholdForOptimizeAfterWarmUp";
constexpr const char* k_optimise_after_value = "30000";

bool truthy(const char* value) {
  return value && *value && std::strcmp(value, "0") != 0 && std::strcmp(value, "false") != 0;
}

}  // namespace

std::vector<EnvironmentSetting> choose_web_process_environment(const std::function<const char*(const char*)>& lookup,
                                                               bool hardware_gl) {
  std::vector<EnvironmentSetting> chosen;
  const bool software_gl = !hardware_gl || truthy(lookup("LIBGL_ALWAYS_SOFTWARE"));
  const char* painting = lookup(k_cpu_painting);
  if (software_gl && !painting) chosen.push_back({k_cpu_painting, "1"});
  // GPU painting, where the user asks for it, draws into composited layers only.
  const bool cpu_painting = painting ? truthy(painting) : software_gl;
  if (software_gl && cpu_painting && !lookup(k_no_compositing)) chosen.push_back({k_no_compositing, "1"});
  if (!lookup(k_mmap_threshold)) chosen.push_back({k_mmap_threshold, k_mmap_threshold_bytes});
  if (!lookup(k_gc_timer_share)) chosen.push_back({k_gc_timer_share, k_gc_timer_share_value});
  if (!lookup(k_optimise_after)) chosen.push_back({k_optimise_after, k_optimise_after_value});
  return chosen;
}

bool has_gpu_render_node(const std::string& dri) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dri, error);
  if (error) return false;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") && ::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

void tune_web_processes() {
  const auto chosen =
      choose_web_process_environment([](const char* name) { return std::getenv(name); }, has_gpu_render_node());
  for (const auto& setting : chosen) set_for_webkit_helpers(setting.name, setting.value);
}

}  // namespace halyx
