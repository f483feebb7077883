/*
 * Checks which variables are chosen for WebKit's processes and how a usable GPU is recognised. The
 * choice is tested as a pure function, with a map in place of the real environment, so no test
 * changes the process's own variables. GPU detection runs against a temporary folder instead of
 * /dev/dri.
 */
#include "host/web_process_tuning.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "testing/app_data_folder.h"

namespace halyx {
namespace {

using Settings = std::vector<EnvironmentSetting>;

// `expected` lists only the variables to be added; one the user has set must be absent from it,
// whatever its value.
struct Case {
  const char* name;
  std::map<std::string, std::string> environment;
  bool hardware_gl;
  Settings expected;
};

// The rows below list these in the order the function appends them, because comparing vectors also
// compares order.
const EnvironmentSetting k_cpu{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"};
const EnvironmentSetting k_flat{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"};
const EnvironmentSetting k_mmap{"MALLOC_MMAP_THRESHOLD_", "1048576"};
const EnvironmentSetting k_gc{"JSC_collectionTimerMaxPercentCPU", "0.02"};
const EnvironmentSetting k_tier{"JSC_thresholdForOptimizeAfterWarmUp", "30000"};

TEST(WebProcessTuning, PaintsOnTheCpuWithoutCompositingOnlyWhereGlIsSoftwareAndKeepsWhatTheUserSet) {
  // A value of "0" has two meanings here. For LIBGL_ALWAYS_SOFTWARE it reads as false, so the GPU
  // row keeps its three settings. For the compositing variable it merely counts as set, so that
  // one is left out while CPU painting is still added. Choosing GPU painting drops both painting
  // settings even under software GL, as it needs composited layers.
  const Case cases[] = {
      {"software GL", {}, false, {k_cpu, k_flat, k_mmap, k_gc, k_tier}},
      {"a GPU", {}, true, {k_mmap, k_gc, k_tier}},
      {"a GPU the user turned to software",
       {{"LIBGL_ALWAYS_SOFTWARE", "1"}},
       true,
       {k_cpu, k_flat, k_mmap, k_gc, k_tier}},
      {"software forced off", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true, {k_mmap, k_gc, k_tier}},
      {"the user chose GPU painting", {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}, false, {k_mmap, k_gc, k_tier}},
      {"the user chose CPU painting",
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}},
       false,
       {k_flat, k_mmap, k_gc, k_tier}},
      {"the user kept compositing", {{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, false, {k_cpu, k_mmap, k_gc, k_tier}},
      {"the user's own threshold", {{"MALLOC_MMAP_THRESHOLD_", "4096"}}, true, {k_gc, k_tier}},
      {"the user's own collector share", {{"JSC_collectionTimerMaxPercentCPU", "0.05"}}, true, {k_mmap, k_tier}},
      {"the user's own tier threshold", {{"JSC_thresholdForOptimizeAfterWarmUp", "1000"}}, true, {k_mmap, k_gc}},
  };
  for (const auto& c : cases) {
    // Returns nullptr only for a variable that is not in the map, which is how getenv reports an
    // unset one. The other pointers refer into the case's own map and stay valid throughout the
    // call.
    const auto lookup = [&](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(choose_web_process_environment(lookup, c.hardware_gl), c.expected) << c.name;
  }
}

TEST(WebProcessTuning, ARenderNodeMeansAGpu) {
  const testing::TempFolder temp;
  const auto dri = temp.path() / "dri";
  EXPECT_FALSE(has_gpu_render_node(dri.string())) << "no folder";
  std::filesystem::create_directory(dri);
  // Ordinary files are enough, because the check looks only at the name's prefix and at read and
  // write access. "card0" fails on the prefix, while "renderD128" passes both.
  std::ofstream(dri / "card0") << "";
  EXPECT_FALSE(has_gpu_render_node(dri.string())) << "a display node alone";
  std::ofstream(dri / "renderD128") << "";
  EXPECT_TRUE(has_gpu_render_node(dri.string()));
}

}  // namespace
}  // namespace halyx
