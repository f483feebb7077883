#pragma once
// Reading the camelCase arguments of plugin calls, with the texts the page sees on a bad call.

#include <fmt/format.h>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace halyx::plugin_args {

inline Result<std::string> text(const Json& args, std::string_view key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return fail(fmt::format("missing required key {}", key));
  return it->get<std::string>();
}

inline Result<std::int64_t> integer(const Json& args, std::string_view key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) return fail(fmt::format("missing required key {}", key));
  return it->get<std::int64_t>();
}

}  // namespace halyx::plugin_args
