/*
 * Builds the call names and the refusal text, and lets callers read JSON arguments whatever the
 * payload is.
 */
#include "framework/call.h"

#include <fmt/format.h>

namespace halyx {

std::string plugin_call_name(std::string_view plugin, std::string_view command) {
  return fmt::format("{}{}|{}", k_plugin_call_prefix, plugin, command);
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

const Json& Call::arguments() const {
  // Static, because the function returns a reference that must outlive it.
  static const Json k_empty = Json::object();
  if (const auto* json = std::get_if<Json>(&payload)) return *json;
  return k_empty;
}

}  // namespace halyx
