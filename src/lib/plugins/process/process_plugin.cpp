// "plugin:process|exit" and "plugin:process|restart". Both end this process through the platform;
// an answer reaches the page only where the backend could not end it (a test).

#include <fmt/format.h>

#include "plugins/plugins.h"

namespace halyx {
namespace {

class ProcessPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "process"; }
  void handle(std::string_view command, const Call& call, ReplySlot reply, CommandContext& context) override {
    auto& process = context.platform.shell_facilities();
    if (command == "exit") {
      const Json& args = call.arguments();
      int code = 0;
      if (const auto it = args.find("code"); it != args.end() && !it->is_null()) {
        if (!it->is_number_integer() || it->get<std::int64_t>() < INT32_MIN || it->get<std::int64_t>() > INT32_MAX)
          return reply.reject("invalid exit code: expected an integer");
        code = it->get<int>();
      }
      process.exit_process(code);
      return reply.resolve(nullptr);
    }
    if (command == "restart") {
      process.restart_process();
      return reply.resolve(nullptr);
    }
    reply.reject(command_not_found_text(plugin_call_name(name(), command)));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() {
  return std::make_unique<ProcessPlugin>();
}

}  // namespace halyx
