#pragma once
// The road of one call: envelope, invoke key, permission check, then a plugin or the dispatcher.
// Main thread only (as the page delivers its messages there).

#include <string>
#include <string_view>

#include "framework/acl.h"
#include "framework/dispatcher.h"
#include "framework/key_refusal_log.h"
#include "framework/plugin.h"

namespace halyx {

class InvokeRouter {
 public:
  // `expected_key` empty: the caller authenticated the call otherwise (the command host).
  InvokeRouter(std::string expected_key, const Acl& acl, PluginRegistry& plugins, Dispatcher& dispatcher,
               CommandContext& context);

  // Takes and answers `reply` exactly once and answers true, except for a wrong invoke key: then
  // the slot is left untouched and false is answered, and the caller keeps that call unsettled
  // for good (its page promise never settles) before it closes the slot with `abandon`.
  bool route(std::string_view message_text, const CallOrigin& origin, ReplySlot& reply);
  // A call whose envelope is already parsed (the key, if any, already checked).
  void route_call(Call call, const CallOrigin& origin, ReplySlot reply);

 private:
  std::string m_expected_key;
  const Acl& m_acl;
  PluginRegistry& m_plugins;
  Dispatcher& m_dispatcher;
  CommandContext& m_context;
  KeyRefusalLog m_key_refusals;
};

}  // namespace halyx
