#pragma once
// How WebKit's web process is asked to use memory, chosen once at start-up from the machine.
//
// Where GL is a software rasteriser, painting on the GPU path only emulates a GPU on the CPU and
// keeps a second copy of every tile; CPU painting without compositing draws the page straight into
// the one backing store the window shows. Large buffers (canvases, decoded images) are mapped on
// their own so that the memory of a scene that has ended (the splash) goes back to the system
// instead of staying in the allocator's arenas. The script engine's timer-driven collections take
// a smaller share of the page's time, and its optimising tier waits for code that stays hot. A
// variable the user has set is left as it is.

#include <functional>
#include <string>
#include <vector>

namespace halyx {

struct EnvironmentSetting {
  std::string name;
  std::string value;
  bool operator==(const EnvironmentSetting&) const = default;
};

// `lookup` reads a variable (nullptr when unset); `hardware_gl` says whether a GPU render node
// is usable here.
std::vector<EnvironmentSetting> choose_web_process_environment(const std::function<const char*(const char*)>& lookup,
                                                               bool hardware_gl);

// True when some /dev/dri/renderD* node under `dri` can be opened for reading and writing.
bool has_gpu_render_node(const std::string& dri = "/dev/dri");

// Applies the choice to this process's environment for WebKit's helpers. Before any thread.
void tune_web_processes();

}  // namespace halyx
