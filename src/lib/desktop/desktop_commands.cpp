/*
 * Connects the desktop command names to the functions that carry them out. A handler reads its
 * typed arguments by name, calls the desktop function with the platform from the command context
 * and turns the result into a reply. The handlers capture nothing, so what they work on comes from
 * the arguments and the context. Most leave the conversion to `reply_of`; the window capture
 * builds its outcome by hand.
 */
#include "desktop/desktop_commands.h"

#include "desktop/element_commands.h"
#include "desktop/input_commands.h"
#include "desktop/window_capture.h"
#include "desktop/window_listing.h"
#include "framework/reply_of.h"

namespace halyx {
namespace {

using desktop::ElementDescriptor;

// Decodes the locator only to learn whether it is well formed and drops the value. It is
// registered beside a handler as the check for one argument, and its error text is passed on
// unchanged.
Result<void> check_locator(const Json& value) {
  auto decoded = desktop::decode_locator(value);
  if (!decoded) return fail(decoded.error());
  return {};
}

// The record decoder has already accepted the locator.
ElementDescriptor locator_of(const DecodedArgs& args) {
  // Dereferences without a test, so only a command whose binding lists `check_locator` for
  // "locator" may call this. Without that entry a malformed locator would get as far as this line.
  return *desktop::decode_locator(args.record("locator"));
}

}  // namespace

void bind_desktop_commands(CommandRegistry& registry) {
  registry.bind("list_native_windows", [](const DecodedArgs&, CommandContext& c) {
    return reply_of(desktop::list_native_windows(c.platform.windowing()));
  });
  registry.bind("list_native_dialogs", [](const DecodedArgs&, CommandContext& c) {
    return reply_of(desktop::list_native_dialogs(c.platform.windowing()));
  });
  registry.bind("focus_native_window", [](const DecodedArgs& a, CommandContext& c) {
    return reply_of(desktop::focus_native_window(c.platform, a.window_handle("hwnd")));
  });
  registry.bind("navigate_browser_to_url", [](const DecodedArgs& a, CommandContext& c) {
    return reply_of(desktop::navigate_browser_to_url(c.platform, a.window_handle("hwnd"), a.text("url")));
  });
  registry.bind("type_text_native", [](const DecodedArgs& a, CommandContext& c) {
    return reply_of(desktop::type_text_native(c.platform, a.window_handle("hwnd"), a.text("text")));
  });
  registry.bind("click_screen_native", [](const DecodedArgs& a, CommandContext& c) {
    // The button is optional and passed on as such, so the choice of a default is left to
    // `click_screen_native`.
    return reply_of(desktop::click_screen_native(c.platform, a.window_handle("hwnd"),
                                                 {a.i32("screenX"), a.i32("screenY")}, a.optional_text("button")));
  });
  registry.bind("send_keys_native", [](const DecodedArgs& a, CommandContext& c) {
    return reply_of(desktop::send_keys_native(c.platform, a.window_handle("hwnd"), a.text_list("keys")));
  });
  registry.bind("scroll_native", [](const DecodedArgs& a, CommandContext& c) {
    return reply_of(desktop::scroll_native(c.platform, a.window_handle("hwnd"), a.i32("delta")));
  });
  registry.bind("capture_ui_element_at", [](const DecodedArgs& a, CommandContext& c) {
    // Takes a screen point and no window handle, unlike the other element commands here.
    return reply_of(desktop::capture_ui_element_at(c.platform, {a.i32("screenX"), a.i32("screenY")}));
  });
  // Both names share one handler and one locator check, so they give the same reply for the same
  // arguments. A change to either affects both.
  for (const char* name : {"resolve_ui_element", "probe_ui_element"}) {
    registry.bind(name,
                  [](const DecodedArgs& a, CommandContext& c) {
                    return reply_of(desktop::resolve_ui_element(c.platform, a.window_handle("hwnd"), locator_of(a)));
                  },
                  {{"locator", check_locator}});
  }
  registry.bind("find_ui_element_by_text", [](const DecodedArgs& a, CommandContext& c) {
    return reply_of(desktop::find_ui_element_by_text(c.platform, a.window_handle("hwnd"), a.text("query"),
                                                     a.optional_text("controlTypeHint")));
  });
  registry.bind("uia_post_state", [](const DecodedArgs& a, CommandContext& c) {
    return reply_of(desktop::uia_post_state(c.platform, a.window_handle("hwnd")));
  });
  registry.bind("uia_dialog_summary", [](const DecodedArgs& a, CommandContext& c) {
    // The flag selects the subject of the summary: the given window itself, or the first modal
    // descendant found in it.
    return reply_of(desktop::uia_dialog_summary(c.platform, a.window_handle("hwnd"), a.boolean("modalDescendantOnly")));
  });
  registry.bind("capture_window_png", [](const DecodedArgs& a, CommandContext& c) {
    auto text = desktop::capture_window_png(c.platform.windowing(), c.platform.screen_capture(),
                                            a.window_handle("hwnd"), a.optional_u64("maxWidth"));
    // The error must be handled before the dereference below. Both branches name `CallOutcome` so
    // that the lambda has a single return type.
    if (!text) return CallOutcome(fail(text.error()));
    // Moves the text into the JSON value, since an encoded image can be large and a copy would
    // double it.
    return CallOutcome(CommandReply(Json(std::move(*text))));
  });
}

}  // namespace halyx
