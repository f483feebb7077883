#include "missions/missions_commands.h"

#include "common/download_file.h"
#include "framework/reply_of.h"
#include "missions/artifact_file.h"

namespace halyx {

void bind_missions_commands(CommandRegistry& registry) {
  registry.bind("save_artifact_file", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(save_artifact_file(args.text("planId"), args.text("fileName"), args.text("contents")));
  });
  registry.bind("save_download_file", [](const DecodedArgs& args, CommandContext&) {
    return reply_of(save_download_file(user_downloads_folder(), args.text("fileName"), args.text("contents")));
  });
}

}  // namespace halyx
