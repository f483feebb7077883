/*
 * Turns the top-level windows reported by the platform layer into JSON records, with one listing
 * for windows and one for dialogs. Both work in three passes: filter the enumerated handles into
 * rows, look up the process names of all rows together, then write the records in enumeration
 * order. A failed enumeration fails the whole listing, whereas a window whose rect cannot be read
 * is just left out.
 */
#include "desktop/window_listing.h"

#include <fmt/format.h>

#include <set>

#include "desktop/desktop_text.h"
#include "platform/text_codec.h"

namespace halyx::desktop {
namespace {

using platform::WindowHandle;

constexpr std::size_t k_text_units = 511;
constexpr std::size_t k_class_units = 255;

std::string read_trimmed(const std::u16string& units) {
  return trim_text(platform::utf16_to_utf8(units));
}

// Asks for each pid once, however many windows share it. The map that comes back may lack a pid,
// which `process_name` covers with a text such as "pid_999".
std::map<std::uint32_t, std::string> name_processes(platform::Windowing& windows,
                                                    const std::vector<std::uint32_t>& pids) {
  const std::set<std::uint32_t> unique(pids.begin(), pids.end());
  return windows.process_names({unique.begin(), unique.end()});
}

std::string process_name(const std::map<std::uint32_t, std::string>& names, std::uint32_t pid) {
  const auto it = names.find(pid);
  return it != names.end() ? it->second : fmt::format("pid_{}", pid);
}

}  // namespace

std::string listing_title(platform::Windowing& windows, WindowHandle window) {
  const std::u16string text = windows.text(window, k_text_units);
  // Emptiness is tested before trimming: a title of blanks comes back empty and so drops the
  // window, while a title with no text at all falls back to the class, so " ToolWindowClass "
  // becomes "[ToolWindowClass]".
  if (!text.empty()) return read_trimmed(text);
  const std::string class_name = read_trimmed(windows.class_name(window, k_class_units));
  return class_name.empty() ? "" : "[" + class_name + "]";
}

Result<OrderedJson> list_native_windows(platform::Windowing& windows) {
  auto handles = windows.enumerate_top_level();
  if (!handles) return fail(fmt::format("EnumWindows failed: {}", handles.error()));
  struct Row {
    WindowHandle hwnd;
    std::string title;
    std::uint32_t pid;
    platform::Rect rect;
  };
  std::vector<Row> rows;
  for (const WindowHandle hwnd : *handles) {
    // In Win32, asking a popup for its parent answers with its owner, so an owned dialog drops out
    // here and shows up in `list_native_dialogs`. An owned window that is no popup can appear in
    // both.
    if (!windows.is_visible(hwnd) || windows.parent(hwnd) != 0) continue;
    const std::string title = listing_title(windows, hwnd);
    if (title.empty()) continue;
    auto rect = windows.rect(hwnd);
    if (!rect) continue;
    rows.push_back({hwnd, title, windows.process_id(hwnd), *rect});
  }
  std::vector<std::uint32_t> pids;
  for (const auto& row : rows) pids.push_back(row.pid);
  const auto names = name_processes(windows, pids);
  // Starts as an array so that a listing without rows is [] and not null.
  OrderedJson out = OrderedJson::array();
  for (const auto& row : rows) {
    out.push_back({{"hwnd", row.hwnd},
                   {"title", row.title},
                   {"processName", process_name(names, row.pid)},
                   {"pid", row.pid},
                   {"x", row.rect.left},
                   {"y", row.rect.top},
                   {"width", static_cast<std::int32_t>(row.rect.width())},
                   {"height", static_cast<std::int32_t>(row.rect.height())}});
  }
  return out;
}

Result<OrderedJson> list_native_dialogs(platform::Windowing& windows) {
  auto handles = windows.enumerate_top_level();
  if (!handles) return fail(fmt::format("EnumWindows failed: {}", handles.error()));
  struct Row {
    WindowHandle hwnd, owner;
    std::string title, class_name;
    std::uint32_t pid;
    platform::Rect rect;
    bool enabled, owner_enabled;
  };
  std::vector<Row> rows;
  for (const WindowHandle hwnd : *handles) {
    if (!windows.is_visible(hwnd)) continue;
    const WindowHandle owner = windows.owner(hwnd);
    const std::string class_name = read_trimmed(windows.class_name(hwnd, k_class_units));
    // "#32770" is the class Windows gives its standard dialog boxes, so those count even without
    // an owner. An empty title excludes nothing here, unlike in the window listing.
    if (!owner && class_name != "#32770") continue;
    auto rect = windows.rect(hwnd);
    // Both limits are inclusive: 40 × 20 stays, 39 × 20 goes.
    if (!rect || rect->width() < 40 || rect->height() < 20) continue;
    // A disabled owner is the usual sign of a modal dialog. Without an owner the flag is set to
    // true and handle 0 is not queried.
    rows.push_back({hwnd, owner, read_trimmed(windows.text(hwnd, k_text_units)), class_name, windows.process_id(hwnd),
                    *rect, windows.is_enabled(hwnd), owner ? windows.is_enabled(owner) : true});
  }
  // Read once, so that `foregroundHwnd` and the `isForeground` flags agree. If the foreground
  // window is not among the rows, every flag is false.
  const WindowHandle foreground = windows.foreground();
  std::vector<std::uint32_t> pids;
  for (const auto& row : rows) pids.push_back(row.pid);
  const auto names = name_processes(windows, pids);
  OrderedJson dialogs = OrderedJson::array();
  for (const auto& row : rows) {
    dialogs.push_back({{"hwnd", row.hwnd},
                       {"ownerHwnd", row.owner},
                       {"title", row.title},
                       {"className", row.class_name},
                       {"processName", process_name(names, row.pid)},
                       {"pid", row.pid},
                       {"x", row.rect.left},
                       {"y", row.rect.top},
                       {"width", static_cast<std::int32_t>(row.rect.width())},
                       {"height", static_cast<std::int32_t>(row.rect.height())},
                       {"isForeground", row.hwnd == foreground},
                       {"enabled", row.enabled},
                       {"ownerEnabled", row.owner_enabled}});
  }
  return OrderedJson{{"foregroundHwnd", foreground}, {"dialogs", dialogs}};
}

}  // namespace halyx::desktop
