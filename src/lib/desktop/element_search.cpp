/*
 * Finds the element of a window that best fits either a recorded locator or a typed text. Both
 * searches list the window's subtree, score at most k_search_cap elements and hand the winner to
 * match_of. The locator search compares properties exactly through score_locator, while the text
 * search compares lowered names with a query that prepare_text_query must have prepared. They
 * treat failures differently: once the window is resolved, the locator search answers not found,
 * whereas the text search returns the error.
 */
#include "desktop/element_search.h"

#include <fmt/format.h>

#include <limits>

#include "desktop/desktop_text.h"

namespace halyx::desktop {

// An equal automation id gives 100; an equal name gives 25, or 40 if the type is equal too; type
// and class add 5 each. Name, type and class together reach 40 + 5 + 5 = 50, so they cannot
// outweigh an id.
LocatorScore score_locator(const ElementDescriptor& locator, const std::optional<std::string>& automation_id,
                           const std::optional<std::string>& name, const std::optional<std::string>& control_type,
                           const std::optional<std::string>& class_name) {
  LocatorScore result;
  std::int32_t score = 0;
  if (locator.automation_id && !locator.automation_id->empty() && automation_id == locator.automation_id) {
    score = 100;
    result.method = "uia_automation_id";
    result.automation_id_match = true;
  }
  const bool types_equal = locator.control_type && control_type && *locator.control_type == *control_type;
  if (locator.name && !locator.name->empty() && name == locator.name) {
    score += types_equal ? 40 : 25;
    // The id remains the reported method even if the name matches as well.
    if (!result.automation_id_match) result.method = "uia_name_type";
  }
  if (types_equal) score += 5;
  if (locator.class_name && !locator.class_name->empty() && class_name == locator.class_name) score += 5;
  // Type and class alone reach only 10, which is too weak to pick an element. Any score that
  // passes has an id or name match behind it, so its method is set.
  if (score < 25) return {};
  result.score = score;
  return result;
}

Result<ElementMatch> resolve_by_locator(platform::UiaClient& client, platform::WindowHandle window,
                                        const ElementDescriptor& locator) {
  auto root = client.element_from_handle(window);
  if (!root) return fail(fmt::format("ElementFromHandle({}): {}", window, root.error()));
  auto condition = client.create_true_condition();
  if (!condition) return ElementMatch{};
  auto all = client.find_all_subtree(**root, **condition);
  if (!all) return ElementMatch{};
  auto length = (*all)->length();
  if (!length || *length <= 0) return ElementMatch{};
  const std::int32_t count = std::min(*length, k_search_cap);
  platform::UiaElementPtr best;
  LocatorScore best_score;
  for (std::int32_t i = 0; i < count; ++i) {
    auto element = (*all)->element(i);
    if (!element || !*element) continue;
    const platform::UiaElement& e = **element;
    const LocatorScore score = score_locator(locator, text_property(e.automation_id()), text_property(e.name()),
                                             control_type_of(e), text_property(e.class_name()));
    if (score.score == 0) continue;
    // Strictly greater, so the earliest element wins a tie.
    if (score.score > best_score.score) {
      best_score = score;
      best = std::move(*element);
    }
    // Nothing without an id match can beat this one, so the rest need not be read.
    if (score.automation_id_match) break;
  }
  if (!best) return ElementMatch{};
  return match_of(*best, *best_score.method, best_score.score);
}

TextQuery prepare_text_query(std::string_view query) {
  TextQuery prepared;
  prepared.lowered = lower_text(trim_text(query));
  prepared.tokens = split_white_space(prepared.lowered);
  return prepared;
}

namespace {

std::int32_t text_base_score(const TextQuery& query, const std::string& lowered_name) {
  // An exact name gets 40 and partial matches stop at 36, so a full match ranks above any number
  // of tokens before the adjustments.
  if (lowered_name == query.lowered) return 40;
  std::int32_t score = 0;
  for (const auto& token : query.tokens)
    if (lowered_name.find(token) != std::string::npos) score += 12;
  return std::min(score, 36);
}

std::int64_t area_of(const std::optional<ElementRect>& rect) {
  // An unknown size counts as the largest, so such an element loses ties to one with a known area.
  if (!rect) return std::numeric_limits<std::int64_t>::max();
  return std::int64_t{std::max(rect->width, 0)} * std::max(rect->height, 0);
}

}  // namespace

Result<ElementMatch> find_by_text(platform::UiaClient& client, platform::WindowHandle window, const TextQuery& query,
                                  const std::optional<std::string>& hint) {
  if (query.tokens.empty()) return ElementMatch{};
  auto root = client.element_from_handle(window);
  if (!root) return fail(fmt::format("ElementFromHandle({}): {}", window, root.error()));
  auto condition = client.create_true_condition();
  if (!condition) return fail(fmt::format("condition: {}", condition.error()));
  auto all = client.find_all_subtree(**root, **condition);
  if (!all) return fail(fmt::format("FindAll: {}", all.error()));
  auto length = (*all)->length();
  if (!length) return fail(fmt::format("FindAll: {}", length.error()));
  const std::int32_t count = std::min(*length, k_search_cap);
  platform::UiaElementPtr best;
  std::int32_t best_score = 0;
  std::int64_t best_area = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    auto element = (*all)->element(i);
    if (!element || !*element) continue;
    const platform::UiaElement& e = **element;
    const auto name = e.name();
    if (!name || is_blank(*name)) continue;
    std::int32_t score = text_base_score(query, lower_text(*name));
    if (score == 0) continue;
    if (hint) {
      // An unreadable type neither earns the bonus nor costs the penalty.
      if (const auto type = control_type_of(e)) score += *type == *hint ? 15 : -10;
    }
    const auto enabled = e.is_enabled();
    const auto offscreen = e.is_offscreen();
    if (enabled && offscreen && *enabled && !*offscreen) score += 5;
    // One token match passes only with both bonuses, 12 + 15 + 5 = 32; two tokens without a hint
    // reach just 24 + 5 = 29.
    if (score < 30) continue;
    const std::int64_t area = area_of(element_rect(e));
    // On equal scores the smaller area wins, which favours a control over a container of the same
    // name; if the areas are equal too, the earlier one stays.
    if (!best || score > best_score || (score == best_score && area < best_area)) {
      best_score = score;
      best_area = area;
      best = std::move(*element);
    }
  }
  if (!best) return ElementMatch{};
  return match_of(*best, fmt::format("uia_text:{}", best_score), best_score);
}

}  // namespace halyx::desktop
