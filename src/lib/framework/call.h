#pragma once
// One call from the page: a command name and either a JSON object of camelCase arguments or a raw
// byte payload. Replies carry a JSON value or raw bytes, or an error text.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace halyx {

using Bytes = std::vector<std::uint8_t>;

// Plugin commands are named "plugin:{plugin}|{command}".
inline constexpr std::string_view k_plugin_call_prefix = "plugin:";
std::string plugin_call_name(std::string_view plugin, std::string_view command);

// The refusal of a call that no command answers to: "Command {name} not found".
std::string command_not_found_text(std::string_view name);

struct Call {
  std::string name;
  std::variant<Json, Bytes> payload = Json::object();
  // JSON pointers (below the arguments object) of keys that stood twice in one object of the
  // message; the JSON reader keeps only the last, so record decoders consult this list.
  std::vector<std::string> duplicate_keys;

  bool has_bytes_payload() const { return std::holds_alternative<Bytes>(payload); }
  const Json& arguments() const;  // an empty object for a bytes payload
};

class CommandReply {
 public:
  CommandReply(Json value) : m_value(std::move(value)) {}
  static CommandReply bytes(Bytes data) { return CommandReply(std::move(data)); }
  // A record whose keys go on the wire in the order they were written.
  static CommandReply ordered(const OrderedJson& value) {
    CommandReply reply(Json::parse(value.dump()));
    reply.m_wire = value.dump();
    return reply;
  }

  bool is_bytes() const { return std::holds_alternative<Bytes>(m_value); }
  const Json& json() const { return std::get<Json>(m_value); }
  const Bytes& byte_payload() const { return std::get<Bytes>(m_value); }
  // The JSON text of the value as it goes to the page.
  std::string wire_text() const { return m_wire.empty() ? json().dump() : m_wire; }

 private:
  explicit CommandReply(Bytes data) : m_value(std::move(data)) {}
  std::variant<Json, Bytes> m_value;
  std::string m_wire;  // set for ordered records only
};

using CallOutcome = Result<CommandReply>;

}  // namespace halyx
