#pragma once
// The bodies of the input commands. Each brings its window to the foreground first and sends
// nothing when that fails; its pauses are blocking waits on the platform clock. Main thread.

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/platform.h"

namespace halyx::desktop {

Result<void> focus_native_window(platform::Platform& platform, platform::WindowHandle window);
Result<void> navigate_browser_to_url(platform::Platform& platform, platform::WindowHandle window, std::string_view url);
Result<void> type_text_native(platform::Platform& platform, platform::WindowHandle window, std::string_view text);
// Refuses a point whose top-level window is neither the target, a window the target owns (within
// three owner steps), nor a pop-up of the target's process.
Result<void> click_screen_native(platform::Platform& platform, platform::WindowHandle window, platform::Point point,
                                 const std::optional<std::string>& button);
Result<void> send_keys_native(platform::Platform& platform, platform::WindowHandle window,
                              const std::vector<std::string>& keys);
Result<void> scroll_native(platform::Platform& platform, platform::WindowHandle window, std::int32_t delta);

}  // namespace halyx::desktop
