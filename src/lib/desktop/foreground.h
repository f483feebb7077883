#pragma once
// The one procedure every input command runs first, so that synthesised input can never land in
// another window.

#include "common/result.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/windowing.h"

namespace halyx::desktop {

// The window is the foreground window or one of its first three owners.
bool is_in_foreground(platform::Windowing& windows, platform::WindowHandle window);

// Fails with "Window is not visible" or the focus-lock message; restores a minimised window; up to
// three attempts with an Alt tap before the second and waits of 180, 260 and 260 ms.
Result<void> bring_window_to_foreground(platform::Windowing& windows, platform::Input& input, platform::Clock& clock,
                                        platform::WindowHandle window);

}  // namespace halyx::desktop
