#include "framework/dispatcher.h"

#include <fmt/format.h>

#include <exception>
#include <memory>

#include "framework/command_table.h"

namespace halyx {

CallOutcome run_command(const Call& call, const CommandRegistry& registry, CommandContext& context) {
  const CommandEntry* entry = find_command(call.name);
  const CommandBinding* binding = registry.find(call.name);
  // A table name without a body is as unknown to the page as a name outside the table.
  if (!entry || !binding) return fail(command_not_found_text(call.name));
  auto args = decode_args(call, entry->args, binding->record_decoders);
  if (!args) return fail(args.error());
  try {
    return binding->handler(*args, context);
  } catch (const std::exception& error) {
    // A library exception must not cross the IPC channel; it becomes the call's error text.
    return fail(fmt::format("{}: {}", call.name, error.what()));
  }
}

bool Dispatcher::dispatch(Call call, ReplySlot& reply) {
  const CommandEntry* entry = find_command(call.name);
  if (!entry) return false;
  switch (entry->placement) {
    case Placement::Inline:
    case Placement::Handler: reply.answer(run_command(call, m_registry, m_context)); break;
    case Placement::Task:
    case Placement::Async: {
      auto slot = std::make_shared<ReplySlot>(std::move(reply));
      m_context.runtime.spawn_blocking(
          [this, call = std::move(call), slot]() mutable { slot->answer(run_command(call, m_registry, m_context)); });
      break;
    }
  }
  return true;
}

}  // namespace halyx
