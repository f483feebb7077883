/*
 * Runs the UI Automation queries behind the desktop commands and turns the resulting records into
 * JSON. Each function opens its own session before it reads an element and passes a failed open
 * back as the command's error. The matching and describing happen in helpers that work on the
 * session's client. The session is declared ahead of the element pointers, so C++ destroys those
 * pointers first and none outlives it.
 */
#include "desktop/element_commands.h"

#include "desktop/dialog_summary.h"
#include "desktop/element_search.h"
#include "desktop/uia_session.h"

namespace halyx::desktop {

Result<OrderedJson> capture_ui_element_at(platform::Platform& platform, platform::Point point) {
  auto session = UiaSession::open(platform.ui_automation());
  if (!session) return fail(session.error());
  auto& client = (*session)->client();
  auto element = client.element_from_point(point);
  // A failed lookup and an empty spot give the same successful null, so the caller sees no error
  // for either.
  if (!element || !*element) return OrderedJson(nullptr);
  return to_json(describe_element(client, **element, true));
}

Result<OrderedJson> resolve_ui_element(platform::Platform& platform, platform::WindowHandle window,
                                       const ElementDescriptor& locator) {
  auto session = UiaSession::open(platform.ui_automation());
  if (!session) return fail(session.error());
  auto match = resolve_by_locator((*session)->client(), window, locator);
  if (!match) return fail(match.error());
  return to_json(*match);
}

Result<OrderedJson> find_ui_element_by_text(platform::Platform& platform, platform::WindowHandle window,
                                            std::string_view query,
                                            const std::optional<std::string>& control_type_hint) {
  const TextQuery prepared = prepare_text_query(query);
  // A blank query has no tokens to match, so it answers not found without opening a session.
  if (prepared.tokens.empty()) return to_json(ElementMatch{});
  auto session = UiaSession::open(platform.ui_automation());
  if (!session) return fail(session.error());
  auto match = find_by_text((*session)->client(), window, prepared, control_type_hint);
  if (!match) return fail(match.error());
  return to_json(*match);
}

Result<OrderedJson> uia_post_state(platform::Platform& platform, platform::WindowHandle window) {
  auto session = UiaSession::open(platform.ui_automation());
  if (!session) return fail(session.error());
  auto& client = (*session)->client();
  // The two halves are read independently: if one lookup fails, its key stays null and the other
  // is still reported.
  OrderedJson root = nullptr, focused = nullptr;
  if (auto element = client.element_from_handle(window); element && *element)
    root = to_json(probe_element(client, **element));
  if (auto element = client.focused_element(); element && *element) focused = to_json(probe_element(client, **element));
  return OrderedJson{{"root", root}, {"focused", focused}};
}

Result<OrderedJson> uia_dialog_summary(platform::Platform& platform, platform::WindowHandle window,
                                       bool modal_descendant_only) {
  auto session = UiaSession::open(platform.ui_automation());
  if (!session) return fail(session.error());
  return summarize_dialog((*session)->client(), window, modal_descendant_only);
}

}  // namespace halyx::desktop
