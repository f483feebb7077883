#include "tailor/tailor_commands.h"

#include "tailor/tailor_files.h"
#include "tailor/tailor_roots.h"
#include "tailor/tailor_scan.h"
#include "tailor/tailor_unzip.h"

namespace halyx {

namespace {

// Registered at start-up before any command runs.
TailorRoots& roots_of(CommandContext& context) {
  auto* roots = context.states.find<TailorRoots>();
  assert(roots && "TailorRoots is registered at start-up");
  return *roots;
}

}  // namespace

void bind_tailor_commands(CommandRegistry& registry) {
  registry.bind("tailor_pick_paths", [](const DecodedArgs& args, CommandContext& context) -> CallOutcome {
    try {
      auto picked = pick_import_paths(args.text("mode"), roots_of(context), context.platform.shell_dialogs());
      if (!picked) return fail(picked.error());
      return CommandReply(Json(*picked));
    } catch (const std::exception& error) {
      return fail(std::string("picker: ") + error.what());
    }
  });
  registry.bind("tailor_allow_paths", [](const DecodedArgs& args, CommandContext& context) -> CallOutcome {
    auto allowed = allow_import_paths(args.text_list("paths"), roots_of(context));
    if (!allowed) return fail(allowed.error());
    return CommandReply(Json(*allowed));
  });
  registry.bind("tailor_scan_paths", [](const DecodedArgs& args, CommandContext& context) -> CallOutcome {
    ScanOptions options;
    options.max_depth = args.optional_u64("maxDepth");
    options.max_files = args.optional_u64("maxFiles");
    options.max_file_bytes = args.optional_u64("maxFileBytes");
    options.ignore = args.optional_text_list("ignore").value_or(std::vector<std::string>{});
    auto scanned = scan_import_paths(args.text_list("paths"), options, roots_of(context));
    if (!scanned) return fail(scanned.error());
    return CommandReply(scanned->to_json());
  });
  registry.bind("tailor_read_bytes", [](const DecodedArgs& args, CommandContext& context) -> CallOutcome {
    auto bytes = read_import_bytes(args.text("path"), args.optional_u64("maxBytes"), roots_of(context));
    if (!bytes) return fail(bytes.error());
    return CommandReply::bytes(std::move(*bytes));
  });
  registry.bind("tailor_unzip", [](const DecodedArgs& args, CommandContext& context) -> CallOutcome {
    const UnzipRequest request{args.text("path"), args.text("destId"), args.optional_u64("maxTotalBytes"),
                               args.optional_u64("maxEntryBytes")};
    auto result = expand_archive(request, roots_of(context));
    if (!result) return fail(result.error());
    return CommandReply(result->to_json());
  });
  registry.bind("tailor_corpus_write", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    if (auto written = corpus_write(args.text("key"), args.text("contents")); !written) return fail(written.error());
    return CommandReply(Json(nullptr));
  });
  registry.bind("tailor_corpus_read", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    auto text = corpus_read(args.text("key"));
    if (!text) return fail(text.error());
    return CommandReply(*text ? Json(**text) : Json(nullptr));
  });
  registry.bind("tailor_corpus_delete", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    auto removed = corpus_delete(args.optional_text("key"));
    if (!removed) return fail(removed.error());
    return CommandReply(Json(*removed));
  });
  registry.bind("tailor_corpus_stats", [](const DecodedArgs&, CommandContext&) -> CallOutcome {
    auto stats = corpus_stats();
    if (!stats) return fail(stats.error());
    return CommandReply(stats->to_json());
  });
  registry.bind("tailor_reveal_path", [](const DecodedArgs& args, CommandContext& context) -> CallOutcome {
    if (auto shown = reveal_import_path(args.text("path"), roots_of(context), context.platform.shell_dialogs()); !shown)
      return fail(shown.error());
    return CommandReply(Json(nullptr));
  });
}

}  // namespace halyx
