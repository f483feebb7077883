/*
 * Binds the macro command names to the input capture and the media functions. Each handler decodes
 * its arguments, makes one call and turns the result into a reply; the capture is shared state
 * found through the context, while the media commands use only their arguments.
 */
#include "macro/macro_commands.h"

#include <cassert>

#include "framework/reply_of.h"
#include "macro/input_capture.h"
#include "macro/macro_media.h"

namespace halyx {

namespace {

// The capture must be in the states before start or stop is called; the assert checks this in
// builds without NDEBUG.
MacroInputCapture& capture_of(CommandContext& context) {
  auto* capture = context.states.find<MacroInputCapture>();
  assert(capture != nullptr && "MacroInputCapture is registered at start-up");
  return *capture;
}

}  // namespace

void bind_macro_commands(CommandRegistry& registry) {
  registry.bind("start_macro_input_capture", [](const DecodedArgs& args, CommandContext& context) {
    return reply_of(capture_of(context).start(args.window_handles("trackedHwnds"), context.events, context.platform));
  });
  registry.bind("stop_macro_input_capture",
                [](const DecodedArgs&, CommandContext& context) { return reply_of(capture_of(context).stop()); });
  registry.bind("save_macro_media", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(save_macro_media(args.text("recordingId"), args.u32("seq"), args.bytes("bytes")));
  });
  registry.bind("load_macro_media", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    auto bytes = load_macro_media(args.text("mediaRef"));
    // Unpacked by hand because the bytes still have to be converted to JSON on success.
    if (!bytes) return fail(bytes.error());
    return CommandReply(Json(*bytes));  // a list of numbers, as the page reads it
  });
  registry.bind("delete_macro_media", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(delete_macro_media(args.text("recordingId")));
  });
}

}  // namespace halyx
