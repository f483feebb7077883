#pragma once
// Typed command arguments. The dispatcher decodes every argument a command declares before its
// body runs, so a handler reads values that are known to be present and well-formed.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/call.h"

namespace halyx {

enum class ArgForm {
  WindowHandle,      // integer (the handle's numeric value)
  I32,               // signed 32-bit integer
  U16,               // unsigned 16-bit integer
  U32,               // unsigned 32-bit integer
  U64,               // unsigned 64-bit integer
  Usize,             // unsigned integer of the platform's size
  Text,              // string
  TextList,          // array of strings
  Bool,              // true or false
  ByteArray,         // array of integers 0..255
  WindowHandleList,  // array of integers
  Record,            // object, checked by the command's own record decoder
};

struct ArgDeclaration {
  std::string_view key;
  ArgForm form;
  bool optional = false;  // absent when the key is missing or its value is null
};

// A command's own check of a record argument: answers the decoder's message on failure.
using RecordDecoder = std::function<Result<void>(const Json& value)>;

class DecodedArgs {
 public:
  using Value = std::variant<std::monostate, std::int64_t, std::uint64_t, std::string, std::vector<std::string>, bool,
                             Bytes, std::vector<std::int64_t>, Json>;

  void set(std::string_view key, Value value) { m_values[std::string(key)] = std::move(value); }
  bool has(std::string_view key) const;

  std::int64_t window_handle(std::string_view key) const { return std::get<std::int64_t>(at(key)); }
  std::int32_t i32(std::string_view key) const { return static_cast<std::int32_t>(std::get<std::int64_t>(at(key))); }
  std::uint16_t u16(std::string_view key) const { return static_cast<std::uint16_t>(std::get<std::uint64_t>(at(key))); }
  std::uint32_t u32(std::string_view key) const { return static_cast<std::uint32_t>(std::get<std::uint64_t>(at(key))); }
  std::uint64_t u64(std::string_view key) const { return std::get<std::uint64_t>(at(key)); }
  std::optional<std::uint64_t> optional_u64(std::string_view key) const;
  std::optional<std::uint16_t> optional_u16(std::string_view key) const;
  const std::string& text(std::string_view key) const { return std::get<std::string>(at(key)); }
  std::optional<std::string> optional_text(std::string_view key) const;
  const std::vector<std::string>& text_list(std::string_view key) const {
    return std::get<std::vector<std::string>>(at(key));
  }
  std::optional<std::vector<std::string>> optional_text_list(std::string_view key) const;
  bool boolean(std::string_view key) const { return std::get<bool>(at(key)); }
  const Bytes& bytes(std::string_view key) const { return std::get<Bytes>(at(key)); }
  const std::vector<std::int64_t>& window_handles(std::string_view key) const {
    return std::get<std::vector<std::int64_t>>(at(key));
  }
  const Json& record(std::string_view key) const { return std::get<Json>(at(key)); }

 private:
  const Value& at(std::string_view key) const;
  std::map<std::string, Value, std::less<>> m_values;
};

// Reads each declared argument in order; the first failure answers one of the framework's texts:
// "command {} missing required key {}", "invalid args `{}` for command `{}`: {}" or
// "command {} expected a value for key {} but the IPC call used a bytes payload".
Result<DecodedArgs> decode_args(const Call& call, const std::vector<ArgDeclaration>& declarations,
                                const std::map<std::string, RecordDecoder, std::less<>>& record_decoders);

}  // namespace halyx
