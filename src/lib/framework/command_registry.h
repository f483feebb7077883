#pragma once
// Binds command bodies to the names of the command table. A name without a body answers
// "Command {name} not found", as a name outside the table does.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "framework/command_args.h"
#include "framework/command_context.h"

namespace halyx {

using CommandHandler = std::function<CallOutcome(const DecodedArgs& args, CommandContext& context)>;

struct CommandBinding {
  CommandHandler handler;
  std::map<std::string, RecordDecoder, std::less<>> record_decoders;
};

class CommandRegistry {
 public:
  // Asserts that the name is one of the table's.
  void bind(std::string_view name, CommandHandler handler,
            std::map<std::string, RecordDecoder, std::less<>> record_decoders = {});
  const CommandBinding* find(std::string_view name) const;

 private:
  std::map<std::string, CommandBinding, std::less<>> m_bindings;
};

}  // namespace halyx
