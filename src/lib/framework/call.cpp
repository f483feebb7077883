#include "framework/call.h"

namespace halyx {

const Json& Call::arguments() const {
  static const Json k_empty = Json::object();
  if (const auto* json = std::get_if<Json>(&payload)) return *json;
  return k_empty;
}

}  // namespace halyx
