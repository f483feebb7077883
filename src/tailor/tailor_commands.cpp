/*
 * Connects the tailor_* command names to the functions that pick, allow, scan, read, unpack and
 * store files. Each handler takes its arguments from the decoded call, adds the shared TailorRoots
 * where paths are involved, and turns the result into a reply or a failure text. The roots link
 * the commands: picking and allowing paths add to them, and later reads, scans and reveals are
 * checked against them. The corpus commands work by key and do not use the roots.
 */
#include "tailor/tailor_commands.h"

#include "framework/reply_of.h"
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
    // An exception from the dialog or the argument access becomes an ordinary failure with the
    // same "picker: " prefix that a reported picker error carries.
    try {
      return reply_of(pick_import_paths(args.text("mode"), roots_of(context), context.platform.shell_dialogs()));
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
    // The three limits stay optional, so the scan can tell an absent limit from a given zero. Only
    // the ignore list is filled in, as an empty list.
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
    return reply_of(read_import_bytes(args.text("path"), args.optional_u64("maxBytes"), roots_of(context)));
  });
  registry.bind("tailor_unzip", [](const DecodedArgs& args, CommandContext& context) -> CallOutcome {
    const UnzipRequest request{args.text("path"), args.text("destId"), args.optional_u64("maxTotalBytes"),
                               args.optional_u64("maxEntryBytes")};
    return reply_of(expand_archive(request, roots_of(context)));
  });
  registry.bind("tailor_corpus_write", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    return reply_of(corpus_write(args.text("key"), args.text("contents")));
  });
  registry.bind("tailor_corpus_read", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    auto text = corpus_read(args.text("key"));
    if (!text) return fail(text.error());
    // There are two layers: a failed result was handled above, and an empty optional means that
    // nothing is stored under the key. That becomes null, so the page can tell it from a stored
    // empty text.
    return CommandReply(*text ? Json(**text) : Json(nullptr));
  });
  // The key decides the scope: with one, a single corpus file is deleted; without one,
  // corpus_delete removes the whole tailor folder.
  registry.bind("tailor_corpus_delete", [](const DecodedArgs& args, CommandContext&) -> CallOutcome {
    return reply_of(corpus_delete(args.optional_text("key")));
  });
  registry.bind("tailor_corpus_stats",
                [](const DecodedArgs&, CommandContext&) -> CallOutcome { return reply_of(corpus_stats()); });
  registry.bind("tailor_reveal_path", [](const DecodedArgs& args, CommandContext& context) -> CallOutcome {
    return reply_of(reveal_import_path(args.text("path"), roots_of(context), context.platform.shell_dialogs()));
  });
}

}  // namespace halyx
