#pragma once
// UI Automation control type ids (UIA_ButtonControlTypeId = 50000 … UIA_AppBarControlTypeId =
// 50040) and their lower-case names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halyx::platform {

namespace control_type {
inline constexpr std::int32_t k_button = 50000;
inline constexpr std::int32_t k_checkbox = 50002;
inline constexpr std::int32_t k_combobox = 50003;
inline constexpr std::int32_t k_edit = 50004;
inline constexpr std::int32_t k_hyperlink = 50005;
inline constexpr std::int32_t k_listitem = 50007;
inline constexpr std::int32_t k_menuitem = 50011;
inline constexpr std::int32_t k_radiobutton = 50013;
inline constexpr std::int32_t k_tabitem = 50019;
inline constexpr std::int32_t k_text = 50020;
inline constexpr std::int32_t k_document = 50030;
inline constexpr std::int32_t k_window = 50032;
inline constexpr std::int32_t k_pane = 50033;
}  // namespace control_type

// The lower-case name of an id; nullopt outside 50000..50040.
std::optional<std::string> control_type_name(std::int32_t id);
// The id of a lower-case name; nullopt when unknown.
std::optional<std::int32_t> control_type_id(std::string_view name);

}  // namespace halyx::platform
