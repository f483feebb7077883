/*
 * Decodes the arguments of a page's call into typed values, following the list of arguments a
 * command declares. `decode_args` takes the declarations in order, `decode_value` checks and
 * converts each value by its form, and records also pass a duplicate check and an optional
 * decoder. The first problem ends the decoding with an error text that names the command and the
 * key. Command code then reads the result through the accessors, which rely on the key having been
 * declared with the matching form.
 */
#include "framework/command_args.h"

#include <fmt/format.h>

#include <cassert>
#include <limits>

#include "common/json_describe.h"

namespace halyx {
namespace {

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

// The JSON library stores parsed nonnegative integers as unsigned and also counts them as
// integers, so the unsigned test must come first. Reading 9223372036854775808 as signed would wrap
// to a negative number; here it is compared unsigned and refused. `min` is not checked in that
// branch, which suits callers whose minimum is negative. A number with a fraction part, even 5.0,
// is a type error.
Result<std::int64_t> read_signed(const Json& value, std::int64_t min, std::int64_t max, std::string_view expected) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(max))
      return fail(fmt::format("invalid value: integer `{}`, expected {}", v, expected));
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < min || v > max) return fail(fmt::format("invalid value: integer `{}`, expected {}", v, expected));
    return v;
  }
  return fail(invalid_type(value, expected));
}

Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max, std::string_view expected) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > max) return fail(fmt::format("invalid value: integer `{}`, expected {}", v, expected));
    return v;
  }
  // Parsed integers that get here are negative, so they are out of range and not of the wrong
  // type: -1 gives "invalid value: integer `-1`, expected u16".
  if (value.is_number_integer())
    return fail(fmt::format("invalid value: integer `{}`, expected {}", value.get<std::int64_t>(), expected));
  return fail(invalid_type(value, expected));
}

// Signed numbers are stored as 64-bit signed and the other widths as 64-bit unsigned, whatever the
// form, so an accessor must fetch the wide type and narrow it itself.
Result<DecodedArgs::Value> decode_value(const Json& value, ArgForm form) {
  switch (form) {
    case ArgForm::WindowHandle: {
      auto v = read_signed(value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                           "isize");
      if (!v) return fail(v.error());
      return DecodedArgs::Value(*v);
    }
    case ArgForm::I32: {
      auto v =
          read_signed(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
      if (!v) return fail(v.error());
      return DecodedArgs::Value(*v);
    }
    case ArgForm::U16:
    case ArgForm::U32:
    case ArgForm::U64:
    case ArgForm::Usize: {
      const std::uint64_t max = form == ArgForm::U16   ? std::numeric_limits<std::uint16_t>::max()
                                : form == ArgForm::U32 ? std::numeric_limits<std::uint32_t>::max()
                                                       : std::numeric_limits<std::uint64_t>::max();
      const std::string_view name = form == ArgForm::U16   ? "u16"
                                    : form == ArgForm::U32 ? "u32"
                                    : form == ArgForm::U64 ? "u64"
                                                           : "usize";
      auto v = read_unsigned(value, max, name);
      if (!v) return fail(v.error());
      return DecodedArgs::Value(*v);
    }
    case ArgForm::Text:
      if (!value.is_string()) return fail(invalid_type(value, "a string"));
      return DecodedArgs::Value(value.get<std::string>());
    case ArgForm::TextList: {
      if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
      std::vector<std::string> list;
      list.reserve(value.size());
      // One wrong item fails the whole list, and the error describes that item, not the list.
      for (const auto& item : value) {
        if (!item.is_string()) return fail(invalid_type(item, "a string"));
        list.push_back(item.get<std::string>());
      }
      return DecodedArgs::Value(std::move(list));
    }
    case ArgForm::Bool:
      if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
      return DecodedArgs::Value(value.get<bool>());
    case ArgForm::ByteArray: {
      if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
      Bytes bytes;
      bytes.reserve(value.size());
      for (const auto& item : value) {
        // An item of 256 is refused with "invalid value: integer `256`, expected u8", so the cast
        // below loses nothing.
        auto v = read_unsigned(item, 255, "u8");
        if (!v) return fail(v.error());
        bytes.push_back(static_cast<std::uint8_t>(*v));
      }
      return DecodedArgs::Value(std::move(bytes));
    }
    case ArgForm::WindowHandleList: {
      if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
      std::vector<std::int64_t> handles;
      handles.reserve(value.size());
      for (const auto& item : value) {
        auto v = read_signed(item, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                             "isize");
        if (!v) return fail(v.error());
        handles.push_back(*v);
      }
      return DecodedArgs::Value(std::move(handles));
    }
    // Only the outer shape is checked here; the fields are left to the record's decoder in
    // `decode_args`.
    case ArgForm::Record:
      if (!value.is_object()) return fail(invalid_type(value, "a map"));
      return DecodedArgs::Value(value);
  }
  // Reached only with a value outside the enum: debug builds stop here, builds without asserts
  // return the error.
  assert(false);
  return fail("unknown argument form");
}

// The first key that stood twice directly inside the record under `key`, if any.
std::optional<std::string> duplicate_field(const Call& call, std::string_view key) {
  // The closing slash keeps the key "a" from matching "/ab/x". With the prefix "/a/", the pointer
  // "/a/x" yields "x", while "/a/b/x" is skipped because that duplicate sits in a nested object.
  const std::string prefix = fmt::format("/{}/", key);
  for (const auto& pointer : call.duplicate_keys) {
    if (pointer.starts_with(prefix)) {
      const std::string rest = pointer.substr(prefix.size());
      if (rest.find('/') == std::string::npos) return rest;
    }
  }
  return std::nullopt;
}

}  // namespace

// False both for a key that was never declared and for an optional one that was absent or null,
// which is stored as `monostate`.
bool DecodedArgs::has(std::string_view key) const {
  const auto it = m_values.find(key);
  return it != m_values.end() && !std::holds_alternative<std::monostate>(it->second);
}

// The key must have been declared for this command. The value may still be `monostate`, so
// optional arguments need `has` first.
const DecodedArgs::Value& DecodedArgs::at(std::string_view key) const {
  const auto it = m_values.find(key);
  assert(it != m_values.end() && "argument was not declared for this command");
  return it->second;
}

// Like the other optional accessors, this throws `std::bad_variant_access` if the key was declared
// with a form of another stored type.
std::optional<std::uint64_t> DecodedArgs::optional_u64(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return std::get<std::uint64_t>(at(key));
}

std::optional<std::uint16_t> DecodedArgs::optional_u16(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  // The narrowing loses nothing for a key declared as U16, since decoding already refused values
  // above 65535. A key declared with a wider form would be cut here.
  return static_cast<std::uint16_t>(std::get<std::uint64_t>(at(key)));
}

std::optional<std::string> DecodedArgs::optional_text(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return std::get<std::string>(at(key));
}

std::optional<std::vector<std::string>> DecodedArgs::optional_text_list(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return std::get<std::vector<std::string>>(at(key));
}

Result<DecodedArgs> decode_args(const Call& call, const std::vector<ArgDeclaration>& declarations,
                                const std::map<std::string, RecordDecoder, std::less<>>& record_decoders) {
  DecodedArgs decoded;
  for (const auto& declaration : declarations) {
    // A raw byte payload fails on the first declaration, even an optional one, while a command
    // that declares no arguments accepts it.
    if (call.has_bytes_payload())
      return fail(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", call.name,
                              declaration.key));
    const Json& args = call.arguments();
    const auto it = args.is_object() ? args.find(declaration.key) : args.end();
    const bool missing = !args.is_object() || it == args.end();
    // `missing` must be tested first, since `it` may not be dereferenced then. Null counts as
    // absent for an optional argument only; for a required one it goes on to `decode_value` and
    // fails there with a type error.
    if (missing || (declaration.optional && it->is_null())) {
      if (!declaration.optional)
        return fail(fmt::format("command {} missing required key {}", call.name, declaration.key));
      // Stored and not skipped, so that `at` still finds the declared key.
      decoded.set(declaration.key, std::monostate{});
      continue;
    }
    auto value = decode_value(*it, declaration.form);
    if (!value)
      return fail(fmt::format("invalid args `{}` for command `{}`: {}", declaration.key, call.name, value.error()));
    if (declaration.form == ArgForm::Record) {
      // The parsed record holds just the last of two equal keys, so the decoder could not notice
      // the duplicate. This check therefore comes before it.
      if (auto duplicate = duplicate_field(call, declaration.key))
        return fail(fmt::format("invalid args `{}` for command `{}`: duplicate field `{}`", declaration.key, call.name,
                                *duplicate));
      // Decoders are looked up by argument key, and a record without one is accepted as it is.
      // Only the decoder's success counts: the value stored below is the JSON record, not what the
      // decoder returned.
      if (const auto decoder = record_decoders.find(declaration.key); decoder != record_decoders.end()) {
        if (auto checked = decoder->second(*it); !checked)
          return fail(
              fmt::format("invalid args `{}` for command `{}`: {}", declaration.key, call.name, checked.error()));
      }
    }
    decoded.set(declaration.key, std::move(*value));
  }
  return decoded;
}

}  // namespace halyx
