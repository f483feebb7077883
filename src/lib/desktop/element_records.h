#pragma once
// The element records every part of the system shares (ElementDescriptor, ElementPathSegment,
// ElementRect, ElementMatch, ElementProbe) with their JSON forms, the locator decoder, and the
// reads that build them from UI Automation elements.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "platform/ui_automation.h"

namespace halyx::desktop {

struct ElementRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ElementRect&) const = default;
};

struct ElementPathSegment {
  std::optional<std::string> control_type;
  std::optional<std::string> name;
  bool operator==(const ElementPathSegment&) const = default;
};

struct ElementDescriptor {
  std::optional<std::string> automation_id;
  std::optional<std::string> name;
  std::optional<std::string> control_type;
  std::optional<std::string> class_name;
  std::optional<std::string> framework_id;
  std::vector<ElementPathSegment> ancestor_path;
  std::optional<ElementRect> bounds;
};

struct ElementMatch {
  bool found = false;
  std::optional<std::string> method;
  std::optional<std::int32_t> screen_x, screen_y;
  std::optional<ElementRect> bounds;
  std::optional<bool> enabled;
  std::optional<bool> offscreen;
  std::optional<std::string> matched_name;
  std::int32_t score = 0;
};

struct ElementProbe {
  ElementDescriptor identity;
  std::optional<bool> enabled;
  std::optional<bool> visible;
  std::optional<std::string> value;
  std::optional<bool> is_password;
};

OrderedJson to_json(const ElementRect& rect);
OrderedJson to_json(const ElementDescriptor& descriptor);
OrderedJson to_json(const ElementMatch& match);
OrderedJson to_json(const ElementProbe& probe);

// Reads a `locator` argument: every key optional, unknown keys ignored, `bounds` a whole rect.
// Fails with the decoder's text ("invalid type: …, expected a string", "missing field `x`").
Result<ElementDescriptor> decode_locator(const Json& value);

// A text property as the records hold it: a failed read, an empty or a blank value is null; any
// other value is kept untrimmed.
std::optional<std::string> text_property(const Result<std::string>& read);
std::optional<ElementRect> element_rect(const platform::UiaElement& element);
// The control type's name, null when unreadable or outside the table.
std::optional<std::string> control_type_of(const platform::UiaElement& element);
// The clickable point, else the rectangle's centre, else none.
std::optional<platform::Point> element_click_point(const platform::UiaElement& element);
// The IsPassword flag, null when it cannot be read.
std::optional<bool> password_flag(const platform::UiaElement& element);
// The Value pattern's value, blank → null; always null for a password field or when IsPassword
// cannot be read (`password` is the element's password_flag), so typed secrets never leave it.
std::optional<std::string> safe_value(const platform::UiaElement& element, std::optional<bool> password);

// Describes an element; with ancestors, walks up to 5 control-view parents.
ElementDescriptor describe_element(platform::UiaClient& client, const platform::UiaElement& element,
                                   bool with_ancestors);
ElementProbe probe_element(platform::UiaClient& client, const platform::UiaElement& element);
// The ElementMatch of a chosen element.
ElementMatch match_of(const platform::UiaElement& element, std::string method, std::int32_t score);

}  // namespace halyx::desktop
