/*
 * Converts between UI Automation elements, the plain element records and their JSON. In one
 * direction, single-property readers turn a failed read into an empty optional, and
 * describe_element, probe_element and match_of assemble records from them, so one unreadable
 * property does not spoil the rest. The to_json overloads then write empty optionals as null. In
 * the other direction, decode_locator builds a descriptor from a request and is strict about
 * types, stopping at the first error.
 */
#include "desktop/element_records.h"

#include <fmt/format.h>

#include "common/json_describe.h"
#include "desktop/desktop_text.h"
#include "platform/uia_control_types.h"

namespace halyx::desktop {
namespace {

constexpr int k_max_ancestors = 5;

OrderedJson optional_json(const std::optional<std::string>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}
template <class T>
OrderedJson optional_json(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// A missing key and an explicit null both succeed with an empty optional; only a value of another
// type is an error.
Result<std::optional<std::string>> optional_string(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(fmt::format("invalid type: {}, expected a string", describe_json_value(*it)));
  return std::optional<std::string>(it->get<std::string>());
}

// Unlike the text fields, a rect field is required: a missing key fails, and so does null, because
// it is not an integer.
Result<std::int32_t> rect_field(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return fail(fmt::format("missing field `{}`", key));
  if (!it->is_number_integer()) return fail(fmt::format("invalid type: {}, expected i32", describe_json_value(*it)));
  // Unsigned numbers are compared as uint64 so that a huge one cannot turn negative and slip
  // through. For example, 2147483647 is accepted and 2147483648 is refused.
  if (it->is_number_unsigned() ? it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT32_MAX)
                               : (it->get<std::int64_t>() < INT32_MIN || it->get<std::int64_t>() > INT32_MAX))
    return fail(fmt::format("invalid value: integer `{}`, expected i32", it->dump()));
  return static_cast<std::int32_t>(it->get<std::int64_t>());
}

}  // namespace

OrderedJson to_json(const ElementRect& rect) {
  return {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

// Writes the same keys whatever was readable, so a consumer can tell an unknown property by its
// null and need not test for the key.
OrderedJson to_json(const ElementDescriptor& d) {
  OrderedJson path = OrderedJson::array();
  for (const auto& segment : d.ancestor_path)
    path.push_back({{"controlType", optional_json(segment.control_type)}, {"name", optional_json(segment.name)}});
  return {{"automationId", optional_json(d.automation_id)},
          {"name", optional_json(d.name)},
          {"controlType", optional_json(d.control_type)},
          {"className", optional_json(d.class_name)},
          {"frameworkId", optional_json(d.framework_id)},
          {"ancestorPath", path},
          {"bounds", d.bounds ? to_json(*d.bounds) : OrderedJson(nullptr)}};
}

// A match that found nothing has the full set of keys too, with found false, score 0 and null for
// the unset optionals.
OrderedJson to_json(const ElementMatch& m) {
  return {{"found", m.found},
          {"method", optional_json(m.method)},
          {"screenX", optional_json(m.screen_x)},
          {"screenY", optional_json(m.screen_y)},
          {"bounds", m.bounds ? to_json(*m.bounds) : OrderedJson(nullptr)},
          {"enabled", optional_json(m.enabled)},
          {"offscreen", optional_json(m.offscreen)},
          {"matchedName", optional_json(m.matched_name)},
          {"score", m.score}};
}

OrderedJson to_json(const ElementProbe& p) {
  return {{"identity", to_json(p.identity)},
          {"enabled", optional_json(p.enabled)},
          {"visible", optional_json(p.visible)},
          {"value", optional_json(p.value)},
          {"isPassword", optional_json(p.is_password)}};
}

// Checks the texts first, then the ancestor path, then the bounds. With several bad fields, this
// order decides which error the caller gets.
Result<ElementDescriptor> decode_locator(const Json& value) {
  if (!value.is_object())
    return fail(fmt::format("invalid type: {}, expected struct ElementDescriptor", describe_json_value(value)));
  ElementDescriptor d;
  // Pairs each JSON key with the member it fills, so a new text field needs one more row here and
  // no extra decoding code.
  const std::pair<const char*, std::optional<std::string> ElementDescriptor::*> k_texts[] = {
      {"automationId", &ElementDescriptor::automation_id},
      {"name", &ElementDescriptor::name},
      {"controlType", &ElementDescriptor::control_type},
      {"className", &ElementDescriptor::class_name},
      {"frameworkId", &ElementDescriptor::framework_id}};
  for (const auto& [key, member] : k_texts) {
    auto text = optional_string(value, key);
    if (!text) return fail(text.error());
    d.*member = std::move(*text);
  }
  if (const auto path = value.find("ancestorPath"); path != value.end() && !path->is_null()) {
    if (!path->is_array())
      return fail(fmt::format("invalid type: {}, expected a sequence", describe_json_value(*path)));
    // A null path is accepted as empty, but a null entry within the path is refused, since each
    // entry must be an object.
    for (const auto& item : *path) {
      if (!item.is_object())
        return fail(fmt::format("invalid type: {}, expected struct ElementPathSegment", describe_json_value(item)));
      auto type = optional_string(item, "controlType");
      if (!type) return fail(type.error());
      auto name = optional_string(item, "name");
      if (!name) return fail(name.error());
      d.ancestor_path.push_back({std::move(*type), std::move(*name)});
    }
  }
  // Missing or null bounds stay empty. When given, all four numbers must be present; their signs
  // are not checked.
  if (const auto bounds = value.find("bounds"); bounds != value.end() && !bounds->is_null()) {
    if (!bounds->is_object())
      return fail(fmt::format("invalid type: {}, expected struct ElementRect", describe_json_value(*bounds)));
    ElementRect rect;
    const std::pair<const char*, std::int32_t ElementRect::*> k_fields[] = {{"x", &ElementRect::x},
                                                                            {"y", &ElementRect::y},
                                                                            {"width", &ElementRect::width},
                                                                            {"height", &ElementRect::height}};
    for (const auto& [key, member] : k_fields) {
      auto field = rect_field(*bounds, key);
      if (!field) return fail(field.error());
      rect.*member = *field;
    }
    d.bounds = rect;
  }
  return d;
}

std::optional<std::string> text_property(const Result<std::string>& read) {
  if (!read || is_blank(*read)) return std::nullopt;
  return *read;
}

// Turns the edges UI Automation reports into an origin plus a size, still in the same coordinates.
std::optional<ElementRect> element_rect(const platform::UiaElement& element) {
  auto rect = element.bounding_rectangle();
  if (!rect) return std::nullopt;
  return ElementRect{rect->left, rect->top, static_cast<std::int32_t>(rect->width()),
                     static_cast<std::int32_t>(rect->height())};
}

std::optional<std::string> control_type_of(const platform::UiaElement& element) {
  auto id = element.control_type();
  if (!id) return std::nullopt;
  return platform::control_type_name(*id);
}

std::optional<platform::Point> element_click_point(const platform::UiaElement& element) {
  if (auto point = element.clickable_point(); point && *point) return **point;
  // The sum is done in 64 bits so that a large origin plus half the size cannot overflow on the
  // way. The division drops fractions: x 10 with width 25 gives 10 + 12 = 22.
  if (auto rect = element_rect(element))
    return platform::Point{static_cast<std::int32_t>(std::int64_t{rect->x} + rect->width / 2),
                           static_cast<std::int32_t>(std::int64_t{rect->y} + rect->height / 2)};
  return std::nullopt;
}

std::optional<bool> password_flag(const platform::UiaElement& element) {
  auto password = element.is_password();
  if (!password) return std::nullopt;
  return *password;
}

std::optional<std::string> safe_value(const platform::UiaElement& element, std::optional<bool> password) {
  // Tested before the value is read, so for a password field or an unknown flag the value is not
  // even requested from the element.
  if (!password || *password) return std::nullopt;
  auto value = element.value();
  if (!value || !*value || is_blank(**value)) return std::nullopt;
  return **value;
}

ElementDescriptor describe_element(platform::UiaClient& client, const platform::UiaElement& element,
                                   bool with_ancestors) {
  ElementDescriptor d;
  d.automation_id = text_property(element.automation_id());
  d.name = text_property(element.name());
  d.control_type = control_type_of(element);
  d.class_name = text_property(element.class_name());
  d.framework_id = text_property(element.framework_id());
  if (with_ancestors) {
    // Parents are appended as they are reached, so the path runs from the nearest parent outwards.
    // A failed or empty parent lookup ends the walk and keeps the segments gathered so far.
    auto parent = client.control_view_parent(element);
    while (parent && *parent && d.ancestor_path.size() < k_max_ancestors) {
      const platform::UiaElement& current = **parent;
      d.ancestor_path.push_back({control_type_of(current), text_property(current.name())});
      // Leaves before the next lookup, since a sixth parent would be fetched only to be thrown
      // away.
      if (d.ancestor_path.size() == k_max_ancestors) break;
      // The current reference points into parent, so it must not be used after this assignment,
      // which replaces the element it refers to.
      parent = client.control_view_parent(current);
    }
  }
  d.bounds = element_rect(element);
  return d;
}

// Reads the state of one element, with each failed read leaving just its own field empty.
ElementProbe probe_element(platform::UiaClient& client, const platform::UiaElement& element) {
  ElementProbe probe;
  probe.identity = describe_element(client, element, false);
  if (auto enabled = element.is_enabled()) probe.enabled = *enabled;
  // Visible is the inverse of offscreen; when that cannot be read it stays null and does not
  // become false.
  if (auto offscreen = element.is_offscreen()) probe.visible = !*offscreen;
  // The flag has to be read before the value, because safe_value relies on it to decide whether
  // the value may be read.
  probe.is_password = password_flag(element);
  probe.value = safe_value(element, probe.is_password);
  return probe;
}

// Here found means that there is a point to click. An element with neither a clickable point nor a
// rectangle gives found false, yet its method, score and name are still filled in.
ElementMatch match_of(const platform::UiaElement& element, std::string method, std::int32_t score) {
  ElementMatch match;
  const auto point = element_click_point(element);
  match.found = point.has_value();
  if (point) {
    match.screen_x = point->x;
    match.screen_y = point->y;
  }
  match.method = std::move(method);
  match.bounds = element_rect(element);
  if (auto enabled = element.is_enabled()) match.enabled = *enabled;
  if (auto offscreen = element.is_offscreen()) match.offscreen = *offscreen;
  match.matched_name = text_property(element.name());
  match.score = score;
  return match;
}

}  // namespace halyx::desktop
