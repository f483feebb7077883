#pragma once
// Calls commands and plugin commands the way the page does, against a simulated desktop: the real
// argument decoding and placement, a private command context, events recorded.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/command_registry.h"
#include "framework/dispatcher.h"
#include "framework/ipc_message.h"
#include "framework/managed_states.h"
#include "framework/plugin.h"
#include "framework/runtime.h"
#include "platform/sim/sim_platform.h"
#include "testing/event_recorder.h"

namespace halyx::testing {

class CommandCaller {
 public:
  CommandCaller() = default;
  // Binds one subsystem's command bodies.
  explicit CommandCaller(void (*bind)(CommandRegistry&)) { bind(m_registry); }
  CommandCaller(const CommandCaller&) = delete;
  CommandCaller& operator=(const CommandCaller&) = delete;

  // A table command by name, its arguments as the page sends them.
  CallOutcome call(std::string name, Json args = Json::object()) {
    Call call_value;
    call_value.name = std::move(name);
    call_value.payload = std::move(args);
    return call(call_value);
  }
  CallOutcome call(const Call& call_value) { return run_command(call_value, m_registry, m_context); }

  // A whole page message, {"cmd": name, "args": {...}}.
  CallOutcome invoke(const std::string& message) {
    auto parsed = parse_ipc_message(message);
    if (!parsed) return fail(parsed.error());
    return run_command(parsed->call, m_registry, m_context);
  }

  // "plugin:{name}|{command}", waiting (bounded) for its answer.
  CallOutcome call(Plugin& plugin, std::string_view command, Json args = Json::object()) {
    struct Box {
      std::mutex mutex;
      std::condition_variable ready;
      std::optional<CallOutcome> outcome;
    };
    auto box = std::make_shared<Box>();
    Call call_value;
    call_value.name = plugin_call_name(plugin.name(), command);
    call_value.payload = std::move(args);
    plugin.handle(command, call_value, ReplySlot([box](CallOutcome outcome) {
                    std::lock_guard lock(box->mutex);
                    box->outcome.emplace(std::move(outcome));
                    box->ready.notify_all();
                  }),
                  m_context);
    std::unique_lock lock(box->mutex);
    box->ready.wait_for(lock, std::chrono::seconds(20), [&] { return box->outcome.has_value(); });
    if (!box->outcome) return fail("test: no answer within 20 s");
    return std::move(*box->outcome);
  }

  platform::sim::SimPlatform& platform() { return m_platform; }
  ManagedStates& states() { return m_states; }
  EventRecorder& events() { return m_events; }
  CommandRegistry& registry() { return m_registry; }
  CommandContext& context() { return m_context; }

 private:
  platform::sim::SimPlatform m_platform;
  CommandRegistry m_registry;
  ManagedStates m_states;
  EventRecorder m_events;
  Runtime m_runtime{1, 4};
  CommandContext m_context{m_states, m_events, m_platform, m_runtime};
};

}  // namespace halyx::testing
