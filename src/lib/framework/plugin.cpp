/*
 * Answers lookups over the registered plugins by walking them in registration order; the registry
 * keeps ownership, so the pointer from find is borrowed.
 */
#include "framework/plugin.h"

#include <fmt/format.h>

namespace halyx {
Plugin* PluginRegistry::find(std::string_view name) const {
  // add does not check names, so of two plugins with the same name the one registered first is
  // found.
  for (const auto& plugin : m_plugins)
    if (plugin->name() == name) return plugin.get();
  return nullptr;
}

std::vector<std::string> PluginRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& plugin : m_plugins) out.emplace_back(plugin->name());
  return out;
}

std::vector<std::string> PluginRegistry::page_scripts() const {
  std::vector<std::string> out;
  // Plugins without a script are skipped, so positions here need not match those in names().
  for (const auto& plugin : m_plugins)
    if (auto script = plugin->page_script(); !script.empty()) out.push_back(std::move(script));
  return out;
}

}  // namespace halyx
