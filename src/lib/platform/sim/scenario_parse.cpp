#include "platform/sim/scenario_parse.h"

#include <fmt/format.h>

namespace halyx::platform::sim {
namespace {

std::string substitute(std::string text, int n) {
  const std::string token = "{n}";
  const std::string number = std::to_string(n);
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + number.size()))
    text.replace(at, token.size(), number);
  return text;
}

Json substitute_all(const Json& spec, int n) {
  if (spec.is_string()) return substitute(spec.get<std::string>(), n);
  if (spec.is_array() || spec.is_object()) {
    Json out = spec;
    for (auto& item : out) item = substitute_all(item, n);
    return out;
  }
  return spec;
}

Result<SimElement> parse_element(const Json& spec, std::string_view where) {
  SimElement element;
  if (!spec.is_object()) return fail(fmt::format("{}: an element must be an object", where));
  const std::string type = spec.value("type", std::string("pane"));
  if (spec.contains("type_id")) {
    element.control_type = spec.at("type_id").get<std::int32_t>();
  } else if (auto id = control_type_id(type)) {
    element.control_type = *id;
  } else {
    return fail(fmt::format("{}: unknown control type \"{}\"", where, type));
  }
  if (auto ok = update_element(element, spec, where); !ok) return fail(ok.error());
  if (!spec.contains("color")) {
    if (element.control_type == control_type::k_edit || element.control_type == control_type::k_document)
      element.color = 0xFFFFFF;
    else if (element.control_type == control_type::k_button)
      element.color = 0xDDDDDD;
  }
  if (!spec.contains("rect")) element.rect = Rect{0, 0, 0, 0};
  return element;
}

}  // namespace

Result<Rect> parse_rect(const Json& value, std::string_view where) {
  if (!value.is_array() || value.size() != 4)
    return fail(fmt::format("{}: a rectangle is [x, y, width, height]", where));
  const auto x = value[0].get<std::int32_t>(), y = value[1].get<std::int32_t>();
  const auto w = value[2].get<std::int64_t>(), h = value[3].get<std::int64_t>();
  const auto right = std::int64_t{x} + w, bottom = std::int64_t{y} + h;
  if (right > INT32_MAX || bottom > INT32_MAX || right < INT32_MIN || bottom < INT32_MIN)
    return fail(fmt::format("{}: rectangle out of range", where));
  return Rect{x, y, static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
}

Result<std::uint32_t> parse_color(const Json& value, std::string_view where) {
  const std::string text = value.get<std::string>();
  if (text.size() != 7 || text[0] != '#' || text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
    return fail(fmt::format("{}: a colour is \"#rrggbb\"", where));
  return static_cast<std::uint32_t>(std::stoul(text.substr(1), nullptr, 16));
}

Result<void> update_element(SimElement& element, const Json& spec, std::string_view where) {
  if (spec.contains("id")) element.automation_id = spec.at("id").get<std::string>();
  if (spec.contains("name")) element.name = spec.at("name").get<std::string>();
  if (spec.contains("class")) element.class_name = spec.at("class").get<std::string>();
  if (spec.contains("framework")) element.framework_id = spec.at("framework").get<std::string>();
  if (spec.contains("localized_type")) element.localized_control_type = spec.at("localized_type").get<std::string>();
  if (spec.contains("rect")) {
    if (spec.at("rect").is_null()) {
      element.rect.reset();
    } else {
      auto rect = parse_rect(spec.at("rect"), where);
      if (!rect) return fail(rect.error());
      element.rect = *rect;
    }
  }
  if (spec.contains("clickable")) {
    const Json& point = spec.at("clickable");
    if (point.is_null()) {
      element.clickable_point.reset();
    } else {
      if (!point.is_array() || point.size() != 2) return fail(fmt::format("{}: a point is [x, y]", where));
      element.clickable_point = Point{point[0].get<std::int32_t>(), point[1].get<std::int32_t>()};
    }
  }
  if (spec.contains("enabled")) element.enabled = spec.at("enabled").get<bool>();
  if (spec.contains("offscreen")) element.offscreen = spec.at("offscreen").get<bool>();
  if (spec.contains("password")) element.password = spec.at("password").get<bool>();
  if (spec.contains("multiline")) element.multiline = spec.at("multiline").get<bool>();
  if (spec.contains("value")) {
    if (spec.at("value").is_null())
      element.value.reset();
    else
      element.value = spec.at("value").get<std::string>();
  }
  if (spec.contains("modal")) {
    if (spec.at("modal").is_null())
      element.modal.reset();
    else
      element.modal = spec.at("modal").get<bool>();
  }
  if (spec.contains("color")) {
    auto color = parse_color(spec.at("color"), where);
    if (!color) return fail(color.error());
    element.color = *color;
  }
  if (spec.contains("on_click")) {
    if (!spec.at("on_click").is_array()) return fail(fmt::format("{}: on_click must be a list of actions", where));
    element.on_click = spec.at("on_click");
  }
  if (spec.contains("fail")) {
    element.failing.clear();
    for (const auto& name : spec.at("fail")) element.failing.insert(name.get<std::string>());
  }
  return {};
}

Result<void> append_elements(const Json& list, int parent, std::vector<SimElement>& out, std::string_view where) {
  if (!list.is_array()) return fail(fmt::format("{}: elements must be a list", where));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& spec = list[i];
    const std::string here = fmt::format("{}.elements[{}]", where, i);
    if (spec.is_object() && spec.contains("repeat")) {
      const auto count = spec.at("repeat").get<std::int64_t>();
      if (count < 0 || count > 100000) return fail(fmt::format("{}: repeat must be 0 to 100000", here));
      const Json& step = spec.value("step", Json::array({0, 0}));
      for (int n = 1; n <= count; ++n) {
        Json copy = substitute_all(spec.at("element"), n);
        if (copy.contains("rect") && copy.at("rect").is_array() && copy.at("rect").size() == 4) {
          copy["rect"][0] = copy["rect"][0].get<std::int64_t>() + step[0].get<std::int64_t>() * (n - 1);
          copy["rect"][1] = copy["rect"][1].get<std::int64_t>() + step[1].get<std::int64_t>() * (n - 1);
        }
        if (auto ok = append_elements(Json::array({copy}), parent, out, here); !ok) return ok;
      }
      continue;
    }
    auto element = parse_element(spec, here);
    if (!element) return fail(element.error());
    element->parent = parent;
    const int index = static_cast<int>(out.size());
    out.push_back(std::move(*element));
    if (spec.contains("children")) {
      if (auto ok = append_elements(spec.at("children"), index, out, here); !ok) return ok;
    }
    out[static_cast<std::size_t>(index)].subtree_end = static_cast<int>(out.size());
  }
  return {};
}

}  // namespace halyx::platform::sim
