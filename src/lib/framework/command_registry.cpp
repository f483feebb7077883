/*
 * Keeps each command's handler and record decoders together under the command's name, for lookup
 * when a call arrives. The check against the command table is an assert, so builds with NDEBUG
 * skip it.
 */
#include "framework/command_registry.h"

#include <cassert>

#include "framework/command_table.h"

namespace halyx {

void CommandRegistry::bind(std::string_view name, CommandHandler handler,
                           std::map<std::string, RecordDecoder, std::less<>> record_decoders) {
  assert(find_command(name) != nullptr && "bound a name that is not in the command table");
  // Binding a name again replaces its earlier handler and decoders.
  m_bindings[std::string(name)] = CommandBinding{std::move(handler), std::move(record_decoders)};
}

const CommandBinding* CommandRegistry::find(std::string_view name) const {
  const auto it = m_bindings.find(name);
  return it == m_bindings.end() ? nullptr : &it->second;
}

}  // namespace halyx
