#pragma once
// Macro input capture: while a recording runs, one hook thread watches the user's own mouse and
// keyboard input system-wide and reports, as "macro-input" events, the clicks, wheel scrolls, key
// chords and runs of typed text aimed at the tracked top-level windows. Input the app synthesises
// itself is never reported, and text typed into a password field leaves the hook thread only as
// a count. `start` and `stop` run on the main thread; destroying the state stops a capture.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/guarded.h"
#include "common/json.h"
#include "common/result.h"
#include "framework/event_sink.h"
#include "platform/platform.h"

namespace halyx {

inline constexpr const char* k_macro_input_event = "macro-input";

// The element under a click with its ancestor path, as the desktop commands describe elements.
using ElementDescriber = std::function<OrderedJson(platform::UiaClient& client, const platform::UiaElement& element)>;

// A chord's name for a key (`combo_key_name`); none when the key has no name.
std::optional<std::string> combo_key_name(std::uint16_t virtual_key, platform::InputHooks& hooks);

class MacroInputCapture {
 public:
  explicit MacroInputCapture(ElementDescriber describe) : m_describe(std::move(describe)) {}
  ~MacroInputCapture();
  MacroInputCapture(const MacroInputCapture&) = delete;
  MacroInputCapture& operator=(const MacroInputCapture&) = delete;

  // Stops a running capture, then tracks these windows and starts the hook thread. The platform
  // must outlive the capture. Fails with "poisoned lock: another task failed inside".
  Result<void> start(std::vector<platform::WindowHandle> tracked, EventSink& sink, platform::Platform& platform);
  Result<void> stop();

 private:
  // The typed text not yet reported. A masked run holds no text, only a count. It keeps the
  // focused element it was begun in (and its client) to tell when the focus moves.
  struct TextRun {
    std::string text;
    platform::WindowHandle hwnd = 0;
    bool masked = false;
    std::uint32_t masked_count = 0;
    std::unique_ptr<platform::UiaClient> client;
    platform::UiaElementPtr focused;
  };

  void input_capture_thread(platform::Platform& platform);
  void mouse_hook_proc(const platform::LowLevelMouseRecord& record, platform::Platform& platform);
  void keyboard_hook_proc(const platform::LowLevelKeyRecord& record, platform::Platform& platform);
  void append_typed_char(platform::WindowHandle root, char16_t unit, platform::Platform& platform);
  TextRun begin_typed_text(platform::WindowHandle root, char16_t unit, platform::Platform& platform);
  bool focus_unchanged(TextRun& run);
  void flush_typed_text();
  void emit_typed_text(TextRun run);
  void emit_macro_input(const OrderedJson& event);
  void report_keys(platform::WindowHandle root, std::vector<std::string> keys);
  bool is_tracked(platform::WindowHandle root);

  ElementDescriber m_describe;
  platform::Platform* m_platform = nullptr;  // set by start, read by stop (main thread)
  std::atomic<bool> m_stop{false};
  std::atomic<std::uint32_t> m_hook_thread_id{0};
  // Lock order: capture, tracked, sink; pending before sink.
  Guarded<std::optional<std::thread>> m_capture;
  Guarded<std::vector<platform::WindowHandle>> m_tracked;
  Guarded<EventSink*> m_sink;
  Guarded<std::optional<TextRun>> m_pending;
};

}  // namespace halyx
