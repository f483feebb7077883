#pragma once
// A plugin serves the "plugin:{name}|{command}" calls that the permission table lets through.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/command_context.h"
#include "framework/reply_slot.h"

namespace halyx {

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Main thread. Answers the slot now or later (from any thread).
  virtual void handle(std::string_view command, const Call& call, ReplySlot reply, CommandContext& context) = 0;
  // A script the host injects into our pages at document start, if the plugin has one.
  virtual std::string page_script() const { return {}; }
};

class PluginRegistry {
 public:
  void add(std::unique_ptr<Plugin> plugin) { m_plugins.push_back(std::move(plugin)); }
  Plugin* find(std::string_view name) const;
  // Names in registration order.
  std::vector<std::string> names() const;
  std::vector<std::string> page_scripts() const;

 private:
  std::vector<std::unique_ptr<Plugin>> m_plugins;
};

}  // namespace halyx
