#pragma once
// Finds an application command by its exact name, decodes its arguments and runs its body where
// the table places it. Keeps no state of its own.

#include "framework/command_registry.h"
#include "framework/reply_slot.h"

namespace halyx {

class Dispatcher {
 public:
  Dispatcher(const CommandRegistry& registry, CommandContext& context) : m_registry(registry), m_context(context) {}

  // Main thread. False when no command bears the name: the slot is left untouched for the caller
  // to reject. Otherwise the slot is taken and answered, now (inline, handler) or from the runtime
  // (task, async).
  bool dispatch(Call call, ReplySlot& reply);

 private:
  const CommandRegistry& m_registry;
  CommandContext& m_context;
};

// Decodes and runs one command on the calling thread.
CallOutcome run_command(const Call& call, const CommandRegistry& registry, CommandContext& context);

}  // namespace halyx
