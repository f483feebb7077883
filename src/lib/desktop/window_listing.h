#pragma once
// `list_native_windows` and `list_native_dialogs`: the user's top-level windows and dialogs, top
// of the z-order first, as compact JSON records.

#include "common/json.h"
#include "common/result.h"
#include "platform/windowing.h"

namespace halyx::desktop {

// Array of NativeWindowInfo.
Result<OrderedJson> list_native_windows(platform::Windowing& windows);
// NativeDialogList.
Result<OrderedJson> list_native_dialogs(platform::Windowing& windows);

// The listing's title of a window: its trimmed text, or "[class]" when the text is empty; empty
// when the window would be left out (text of blanks only, or no class).
std::string listing_title(platform::Windowing& windows, platform::WindowHandle window);

}  // namespace halyx::desktop
