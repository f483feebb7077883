/*
 * Maps control type ids to names and back through one table, where a name's index plus 50000 is
 * its id.
 */
#include "platform/uia_control_types.h"

#include <array>

namespace halyx::platform {
namespace {

// Order is the mapping: "checkbox" at index 2 is 50002. Inserting or moving a name shifts the ids
// after it.
constexpr std::array<std::string_view, 41> k_names = {
    "button", "calendar", "checkbox",  "combobox",     "edit",        "hyperlink", "image",    "listitem", "list",
    "menu",   "menubar",  "menuitem",  "progressbar",  "radiobutton", "scrollbar", "slider",   "spinner",  "statusbar",
    "tab",    "tabitem",  "text",      "toolbar",      "tooltip",     "tree",      "treeitem", "custom",   "group",
    "thumb",  "datagrid", "dataitem",  "document",     "splitbutton", "window",    "pane",     "header",   "headeritem",
    "table",  "titlebar", "separator", "semanticzoom", "appbar"};

}  // namespace

std::optional<std::string> control_type_name(std::int32_t id) {
  // This range check keeps the index within the 41 entries.
  if (id < 50000 || id > 50040) return std::nullopt;
  return std::string(k_names[static_cast<std::size_t>(id - 50000)]);
}

// Linear, case-sensitive search: "Button" is not found.
std::optional<std::int32_t> control_type_id(std::string_view name) {
  for (std::size_t i = 0; i < k_names.size(); ++i)
    if (k_names[i] == name) return static_cast<std::int32_t>(50000 + i);
  return std::nullopt;
}

}  // namespace halyx::platform
