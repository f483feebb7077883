/*
 * Carries a message from text to reply, one gate after another: a call that fails one gate never
 * reaches the next. The reply slot moves along with the call, so whichever step ends the road
 * settles it.
 */
#include "framework/invoke_router.h"

#include <fmt/format.h>

#include "common/stderr_line.h"
#include "framework/ipc_message.h"

namespace halyx {

InvokeRouter::InvokeRouter(std::string expected_key, const Acl& acl, PluginRegistry& plugins, Dispatcher& dispatcher,
                           CommandContext& context)
    : m_expected_key(std::move(expected_key)),
      m_acl(acl),
      m_plugins(plugins),
      m_dispatcher(dispatcher),
      m_context(context),
      m_key_refusals(context.platform.clock()) {}

bool InvokeRouter::route(std::string_view message_text, const CallOrigin& origin, ReplySlot& reply) {
  auto message = parse_ipc_message(message_text);
  if (!message) {
    reply.reject(message.error());
    return true;
  }
  // A message without a key compares as "" and is refused like a wrong one.
  if (!m_expected_key.empty() && message->key.value_or("") != m_expected_key) {
    // Never answered. The name is the page's text; the stderr writer escapes it.
    if (auto line = m_key_refusals.note(message->call.name)) write_stderr_line(*line);
    return false;
  }
  route_call(std::move(message->call), origin, std::move(reply));
  return true;
}

void InvokeRouter::route_call(Call call, const CallOrigin& origin, ReplySlot reply) {
  if (!m_acl.allows(call.name, origin)) return reply.reject(fmt::format("Command {} not allowed by ACL", call.name));
  if (call.name.starts_with(k_plugin_call_prefix)) {
    const std::string_view rest = std::string_view(call.name).substr(k_plugin_call_prefix.size());
    // "window|title" splits into plugin "window" and command "title". Without a bar the whole rest
    // is the plugin name and the command is empty.
    const auto bar = rest.find('|');
    const std::string plugin_name(rest.substr(0, bar));
    const std::string command(bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1));
    Plugin* plugin = m_plugins.find(plugin_name);
    if (!plugin) return reply.reject(fmt::format("plugin {} not found", plugin_name));
    plugin->handle(command, call, std::move(reply), m_context);
    return;
  }
  // Copied first, because the call is moved into the dispatcher and the refusal text still needs
  // its name.
  const std::string name = call.name;
  if (!m_dispatcher.dispatch(std::move(call), reply)) reply.reject(command_not_found_text(name));
}

}  // namespace halyx
