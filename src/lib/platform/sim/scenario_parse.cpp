/*
 * Turns scenario JSON into simulated elements held in one flat vector. append_elements walks a
 * list, has parse_element build each entry and recurses for its children, so a parent comes before
 * its descendants and links are indexes into the vector. parse_element leaves the shared
 * properties to update_element, which can also change an existing element. Shape errors come back
 * as a Result prefixed with the path in `where`, while a value of the wrong JSON type throws from
 * the library.
 */
#include "platform/sim/scenario_parse.h"

#include <fmt/format.h>

namespace halyx::platform::sim {
namespace {

// The search resumes after the inserted digits, so "Row {n} of {n}" with n = 12 becomes "Row 12 of
// 12" in two steps.
std::string substitute(std::string text, int n) {
  const std::string token = "{n}";
  const std::string number = std::to_string(n);
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + number.size()))
    text.replace(at, token.size(), number);
  return text;
}

// Works on a copy, so the declaration can serve the next repeat. Object keys are left as they are;
// only string values change, and they stay strings.
Json substitute_all(const Json& declaration, int n) {
  if (declaration.is_string()) return substitute(declaration.get<std::string>(), n);
  if (declaration.is_array() || declaration.is_object()) {
    Json out = declaration;
    for (auto& item : out) item = substitute_all(item, n);
    return out;
  }
  return declaration;
}

Result<SimElement> parse_element(const Json& declaration, std::string_view where) {
  SimElement element;
  if (!declaration.is_object()) return fail(fmt::format("{}: an element must be an object", where));
  const std::string type = declaration.value("type", std::string("pane"));
  // A numeric type_id wins over the type name, so the name is looked up only when there is no
  // number.
  if (declaration.contains("type_id")) {
    element.control_type = declaration.at("type_id").get<std::int32_t>();
  } else if (auto id = control_type_id(type)) {
    element.control_type = *id;
  } else {
    return fail(fmt::format("{}: unknown control type \"{}\"", where, type));
  }
  if (auto ok = update_element(element, declaration, where); !ok) return fail(ok.error());
  // These defaults belong to creation only; a later update without a colour keeps the one already
  // there. Other types get no fill, and the capture skips such elements.
  if (!declaration.contains("color")) {
    if (element.control_type == control_type::k_edit || element.control_type == control_type::k_document)
      element.color = 0xFFFFFF;
    else if (element.control_type == control_type::k_button)
      element.color = 0xDDDDDD;
  }
  // A missing rect means a zero-size one, while an explicit null, handled in update_element, means
  // no rect at all.
  if (!declaration.contains("rect")) element.rect = Rect{0, 0, 0, 0};
  return element;
}

}  // namespace

Result<Rect> parse_rect(const Json& value, std::string_view where) {
  if (!value.is_array() || value.size() != 4)
    return fail(fmt::format("{}: a rectangle is [x, y, width, height]", where));
  const auto x = value[0].get<std::int32_t>(), y = value[1].get<std::int32_t>();
  const auto w = value[2].get<std::int64_t>(), h = value[3].get<std::int64_t>();
  // Width and height become right and bottom edges: [120, 80, 960, 640] gives {120, 80, 1080,
  // 720}. The sums are 64-bit so that an edge just past the 32-bit range is reported instead of
  // wrapping.
  const auto right = std::int64_t{x} + w, bottom = std::int64_t{y} + h;
  if (right > INT32_MAX || bottom > INT32_MAX || right < INT32_MIN || bottom < INT32_MIN)
    return fail(fmt::format("{}: rectangle out of range", where));
  return Rect{x, y, static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
}

Result<std::uint32_t> parse_color(const Json& value, std::string_view where) {
  const std::string text = value.get<std::string>();
  // Length and digits are checked first, so stoul has exactly six hex digits to read; "#101418"
  // gives 0x101418.
  if (text.size() != 7 || text[0] != '#' || text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
    return fail(fmt::format("{}: a colour is \"#rrggbb\"", where));
  return static_cast<std::uint32_t>(std::stoul(text.substr(1), nullptr, 16));
}

// Only the keys present are written, so the same code fills a new element and changes part of an
// old one. For rect, clickable, value and modal a null clears the property, which differs from
// leaving the key out. Writes happen in order, so an error returns with the earlier ones already
// made.
Result<void> update_element(SimElement& element, const Json& declaration, std::string_view where) {
  if (declaration.contains("id")) element.automation_id = declaration.at("id").get<std::string>();
  if (declaration.contains("name")) element.name = declaration.at("name").get<std::string>();
  if (declaration.contains("class")) element.class_name = declaration.at("class").get<std::string>();
  if (declaration.contains("framework")) element.framework_id = declaration.at("framework").get<std::string>();
  if (declaration.contains("localized_type"))
    element.localized_control_type = declaration.at("localized_type").get<std::string>();
  if (declaration.contains("rect")) {
    if (declaration.at("rect").is_null()) {
      element.rect.reset();
    } else {
      auto rect = parse_rect(declaration.at("rect"), where);
      if (!rect) return fail(rect.error());
      element.rect = *rect;
    }
  }
  if (declaration.contains("clickable")) {
    const Json& point = declaration.at("clickable");
    if (point.is_null()) {
      element.clickable_point.reset();
    } else {
      if (!point.is_array() || point.size() != 2) return fail(fmt::format("{}: a point is [x, y]", where));
      element.clickable_point = Point{point[0].get<std::int32_t>(), point[1].get<std::int32_t>()};
    }
  }
  if (declaration.contains("enabled")) element.enabled = declaration.at("enabled").get<bool>();
  if (declaration.contains("offscreen")) element.offscreen = declaration.at("offscreen").get<bool>();
  if (declaration.contains("password")) element.password = declaration.at("password").get<bool>();
  if (declaration.contains("multiline")) element.multiline = declaration.at("multiline").get<bool>();
  if (declaration.contains("value")) {
    if (declaration.at("value").is_null())
      element.value.reset();
    else
      element.value = declaration.at("value").get<std::string>();
  }
  if (declaration.contains("modal")) {
    if (declaration.at("modal").is_null())
      element.modal.reset();
    else
      element.modal = declaration.at("modal").get<bool>();
  }
  if (declaration.contains("color")) {
    auto color = parse_color(declaration.at("color"), where);
    if (!color) return fail(color.error());
    element.color = *color;
  }
  if (declaration.contains("on_click")) {
    if (!declaration.at("on_click").is_array())
      return fail(fmt::format("{}: on_click must be a list of actions", where));
    element.on_click = declaration.at("on_click");
  }
  if (declaration.contains("fail")) {
    // The new list replaces the old one, so an empty list leaves nothing failing.
    element.failing.clear();
    for (const auto& name : declaration.at("fail")) element.failing.insert(name.get<std::string>());
  }
  return {};
}

Result<void> append_elements(const Json& list, int parent, std::vector<SimElement>& out, std::string_view where) {
  if (!list.is_array()) return fail(fmt::format("{}: elements must be a list", where));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& declaration = list[i];
    const std::string here = fmt::format("{}.elements[{}]", where, i);
    if (declaration.is_object() && declaration.contains("repeat")) {
      const auto count = declaration.at("repeat").get<std::int64_t>();
      if (count < 0 || count > 100000) return fail(fmt::format("{}: repeat must be 0 to 100000", here));
      const Json& step = declaration.value("step", Json::array({0, 0}));
      // Copy 1 keeps the declared position: with y = 40 and a step of [0, 40], copies 1, 2 and 3
      // lie at 40, 80 and 120. A count of 0 adds nothing.
      for (int n = 1; n <= count; ++n) {
        Json copy = substitute_all(declaration.at("element"), n);
        if (copy.contains("rect") && copy.at("rect").is_array() && copy.at("rect").size() == 4) {
          copy["rect"][0] = copy["rect"][0].get<std::int64_t>() + step[0].get<std::int64_t>() * (n - 1);
          copy["rect"][1] = copy["rect"][1].get<std::int64_t>() + step[1].get<std::int64_t>() * (n - 1);
        }
        if (auto ok = append_elements(Json::array({copy}), parent, out, here); !ok) return ok;
      }
      continue;
    }
    auto element = parse_element(declaration, here);
    if (!element) return fail(element.error());
    element->parent = parent;
    // Recursion may grow the vector and move its elements, so the entry is found again by index,
    // not held by reference. Once the children are in, subtree_end is one past the last
    // descendant; for a leaf it is index + 1.
    const int index = static_cast<int>(out.size());
    out.push_back(std::move(*element));
    if (declaration.contains("children")) {
      if (auto ok = append_elements(declaration.at("children"), index, out, here); !ok) return ok;
    }
    out[static_cast<std::size_t>(index)].subtree_end = static_cast<int>(out.size());
  }
  return {};
}

}  // namespace halyx::platform::sim
