#include "framework/plugin.h"

#include <fmt/format.h>

namespace halyx {
namespace {

class UnbuiltPlugin final : public Plugin {
 public:
  explicit UnbuiltPlugin(std::string name) : m_name(std::move(name)) {}
  std::string_view name() const override { return m_name; }
  void handle(std::string_view command, const Call&, ReplySlot reply, CommandContext&) override {
    reply.reject(fmt::format("{}|{}: not built yet", m_name, command));
  }

 private:
  std::string m_name;
};

}  // namespace

Plugin* PluginRegistry::find(std::string_view name) const {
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
  for (const auto& plugin : m_plugins)
    if (auto script = plugin->page_script(); !script.empty()) out.push_back(std::move(script));
  return out;
}

std::unique_ptr<Plugin> make_unbuilt_plugin(std::string name) {
  return std::make_unique<UnbuiltPlugin>(std::move(name));
}

}  // namespace halyx
