#include "common/json_parse.h"

namespace halyx {

Result<Json> parse_outside_json(std::string_view text, const JsonParseObserver& observe) {
  // nlohmann's parser keeps its own stack (no recursion); refusing a container past the limit
  // makes it skip everything below, so nothing that deep is ever built.
  bool too_deep = false;
  Json parsed = Json::parse(
      text,
      [&](int depth, nlohmann::json::parse_event_t event, Json& value) {
        using E = nlohmann::json::parse_event_t;
        if (too_deep) return false;
        if ((event == E::object_start || event == E::array_start) && depth >= k_json_depth_limit) {
          too_deep = true;
          return false;
        }
        if (observe) observe(depth, event, value);
        return true;
      },
      /*allow_exceptions=*/false);
  if (too_deep) return fail(std::string(k_json_too_deep));
  if (parsed.is_discarded()) return fail(std::string(k_json_not_json));
  return parsed;
}

}  // namespace halyx
