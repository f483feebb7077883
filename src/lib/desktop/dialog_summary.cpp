/*
 * Summarises a dialog as JSON by walking its UI Automation subtree. The entry point resolves the
 * window and either summarises it directly or first looks for a descendant that seems to be a
 * modal dialog. The summary sorts visible elements by control type into texts and controls, and
 * reports when a cap cut something off. Failing to get the root, the subtree or its length ends
 * the command with an error, while a failed read of one element or property only costs that
 * element or detail.
 */
#include "desktop/dialog_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "desktop/desktop_text.h"
#include "desktop/element_records.h"

namespace halyx::desktop {
namespace {

using platform::UiaElement;

bool one_of(const std::string& value, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

// Fetches the root and everything below it, using a condition that matches every element. Each
// step adds its own prefix to the error, so the message tells which call failed.
Result<std::unique_ptr<platform::UiaElementArray>> subtree(platform::UiaClient& client, const UiaElement& root) {
  auto condition = client.create_true_condition();
  if (!condition) return fail(fmt::format("condition: {}", condition.error()));
  auto all = client.find_all_subtree(root, **condition);
  if (!all) return fail(fmt::format("FindAll: {}", all.error()));
  return std::move(*all);
}

bool reports_offscreen(const UiaElement& element) {
  // A failed read counts as visible, so an element is dropped only when it clearly says that it is
  // off screen.
  auto offscreen = element.is_offscreen();
  return offscreen && *offscreen;
}

bool is_modal_candidate(const UiaElement& element) {
  const auto type = control_type_of(element);
  if (!type || !one_of(*type, {"pane", "group", "window", "custom", "dialog"})) return false;
  if (reports_offscreen(element)) return false;
  // Asks three things in turn: whether the read worked, whether the element has a modal state at
  // all, and whether that state is true.
  const auto modal = element.window_is_modal();
  const bool is_modal = modal && *modal && **modal;
  const auto localized = element.localized_control_type();
  // The second way to qualify: a localized type containing "dialog" in any letter case is enough
  // without the modal flag.
  const bool says_dialog = localized && lower_text(*localized).find("dialog") != std::string::npos;
  if (!is_modal && !says_dialog) return false;
  const auto rect = element_rect(element);
  // An unknown rectangle is accepted, but a known one must be at least 40 by 20. A pane of 39 by
  // 100 is refused.
  return !rect || (rect->width >= 40 && rect->height >= 20);
}

Result<OrderedJson> summarize(platform::UiaClient& client, const UiaElement& dialog) {
  auto focused = client.focused_element();
  // Focus is optional: if it cannot be read, the summary goes on and reports all controls as not
  // focused.
  const platform::UiaElementPtr focus = focused ? std::move(*focused) : nullptr;
  auto all = subtree(client, dialog);
  if (!all) return fail(all.error());
  auto length = (*all)->length();
  if (!length) return fail(fmt::format("FindAll: {}", length.error()));
  bool truncated = *length > k_summary_element_cap;
  // Limits the elements visited, not the reported `elementCount`, which stays the full length of
  // the subtree.
  const std::int32_t count = std::min(*length, k_summary_element_cap);
  OrderedJson texts = OrderedJson::array();
  OrderedJson controls = OrderedJson::array();
  for (std::int32_t i = 0; i < count; ++i) {
    auto element = (*all)->element(i);
    if (!element || !*element) continue;
    const UiaElement& e = **element;
    if (reports_offscreen(e)) continue;
    const auto type = control_type_of(e);
    if (!type) continue;
    if (one_of(*type, {"text", "group", "titlebar", "document"})) {
      std::optional<std::string> source;
      if (*type == "document") {
        auto value = e.value();
        // A document's value wins over its name. With neither, the empty string stands in and is
        // dropped by the length test below.
        source = value && *value ? **value : text_property(e.name()).value_or("");
      } else {
        source = text_property(e.name());
      }
      if (!source) continue;
      const std::string text = shorten_text(trim_text(*source));
      // The size is in bytes, so this drops empty text and a lone ASCII character such as "x".
      if (text.size() < 2) continue;
      // Comes before the cap, so a repeated text does not mark the summary as truncated. It
      // compares shortened texts, so two long ones that share their first 240 characters count as
      // one.
      if (std::find(texts.begin(), texts.end(), OrderedJson(text)) != texts.end()) continue;
      if (texts.size() >= k_summary_text_cap) {
        truncated = true;
        // Goes on instead of leaving the loop, because controls may still follow once the text
        // list is full.
        continue;
      }
      texts.push_back(text);
      continue;
    }
    if (!one_of(*type, {"edit", "button", "slider", "tabitem", "spinner", "checkbox", "combobox", "listitem",
                        "menuitem", "treeitem", "hyperlink", "radiobutton", "splitbutton"}))
      continue;
    // Tested before the property reads below, which are thus spared for elements beyond the cap.
    if (controls.size() >= k_summary_control_cap) {
      truncated = true;
      continue;
    }
    const auto rect = element_rect(e);
    const auto point = element_click_point(e);
    const auto is_password = password_flag(e);
    std::optional<std::string> value;
    if (one_of(*type, {"edit", "slider", "spinner", "combobox"})) {
      // The password flag goes along so that the value can be withheld. It stays null both for a
      // password field and for one whose flag could not be read.
      value = safe_value(e, is_password);
      if (value) value = shorten_text(*value);
    }
    bool is_focused = false;
    if (focus) {
      // Asks the client, since two different pointers can stand for the same element on screen.
      auto same = client.compare(e, *focus);
      is_focused = same && *same;
    }
    const auto name = text_property(e.name());
    // Edits and combo boxes stay without a name, which is then null; other unnamed controls are
    // dropped and take no place under the cap.
    if (!name && *type != "edit" && *type != "combobox") continue;
    const auto automation_id = text_property(e.automation_id());
    const auto enabled = e.is_enabled();
    // The key order is part of the reply. Unknown details are written as null, so every control
    // has the same ten keys.
    controls.push_back({{"controlType", *type},
                        {"name", name ? OrderedJson(*name) : OrderedJson(nullptr)},
                        {"automationId", automation_id ? OrderedJson(*automation_id) : OrderedJson(nullptr)},
                        {"enabled", enabled ? OrderedJson(*enabled) : OrderedJson(nullptr)},
                        {"screenX", point ? OrderedJson(point->x) : OrderedJson(nullptr)},
                        {"screenY", point ? OrderedJson(point->y) : OrderedJson(nullptr)},
                        {"bounds", rect ? to_json(*rect) : OrderedJson(nullptr)},
                        {"value", value ? OrderedJson(*value) : OrderedJson(nullptr)},
                        {"focused", is_focused},
                        {"isPassword", is_password ? OrderedJson(*is_password) : OrderedJson(nullptr)}});
  }
  const auto title = text_property(dialog.name());
  const auto type = control_type_of(dialog);
  const auto bounds = element_rect(dialog);
  return OrderedJson{{"found", true},
                     {"title", title ? OrderedJson(*title) : OrderedJson(nullptr)},
                     {"controlType", type ? OrderedJson(*type) : OrderedJson(nullptr)},
                     {"bounds", bounds ? to_json(*bounds) : OrderedJson(nullptr)},
                     {"texts", texts},
                     {"controls", controls},
                     {"elementCount", *length},
                     {"truncated", truncated}};
}

}  // namespace

Result<OrderedJson> summarize_dialog(platform::UiaClient& client, platform::WindowHandle window,
                                     bool modal_descendant_only) {
  auto root = client.element_from_handle(window);
  if (!root) return fail(fmt::format("ElementFromHandle({}): {}", window, root.error()));
  // Without the flag the given window is summarised whatever its type, with no modal test.
  if (!modal_descendant_only) return summarize(client, **root);
  auto all = subtree(client, **root);
  if (!all) return fail(all.error());
  auto length = (*all)->length();
  if (!length) return fail(fmt::format("FindAll: {}", length.error()));
  // The window itself comes first and is never a candidate; up to 6000 candidates follow it.
  const std::int32_t end = std::min(*length, k_modal_candidate_cap + 1);
  for (std::int32_t i = 1; i < end; ++i) {
    auto element = (*all)->element(i);
    if (!element || !*element) continue;
    // The first match in subtree order wins. Its summary fetches a new subtree rooted at the
    // match, so the caps and `elementCount` then refer to the dialog and not to the whole window.
    if (is_modal_candidate(**element)) return summarize(client, **element);
  }
  // Finding nothing is a normal reply, not an error. It has the same keys as a full summary, so a
  // reader can handle both alike.
  return OrderedJson{{"found", false},
                     {"title", nullptr},
                     {"controlType", nullptr},
                     {"bounds", nullptr},
                     {"texts", OrderedJson::array()},
                     {"controls", OrderedJson::array()},
                     {"elementCount", *length},
                     {"truncated", *length > k_modal_candidate_cap}};
}

}  // namespace halyx::desktop
