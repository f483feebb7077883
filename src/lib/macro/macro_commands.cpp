#include "macro/macro_commands.h"

#include "framework/reply_of.h"
#include "macro/macro_media.h"

namespace halyx {

void bind_macro_commands(CommandRegistry& registry) {
  registry.bind("save_macro_media", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(save_macro_media(args.text("recordingId"), args.u32("seq"), args.bytes("bytes")));
  });
  registry.bind("load_macro_media", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    auto bytes = load_macro_media(args.text("mediaRef"));
    if (!bytes) return fail(bytes.error());
    return CommandReply(Json(*bytes));  // a list of numbers, as the page reads it
  });
  registry.bind("delete_macro_media", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(delete_macro_media(args.text("recordingId")));
  });
}

}  // namespace halyx
