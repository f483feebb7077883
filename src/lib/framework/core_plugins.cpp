/*
 * Answers the built-in plugin calls for app, event, path, resources, webview and window. Each
 * plugin is a map from command name to a small function, wrapped in one shared class that looks up
 * the command, runs it with the call's arguments and passes the outcome to the reply slot. Many
 * answers are fixed values set at registration; the rest are worked out per call from the
 * arguments, the host window or the application's data directory. The window is held by plain
 * pointer, so it must outlive the registered plugins.
 */
#include "framework/core_plugins.h"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>

#include "common/app_paths.h"
#include "common/product.h"

namespace halyx {
namespace {
namespace fs = std::filesystem;

using CoreCommand = std::function<CallOutcome(const Json& args, CommandContext& context)>;
using CommandMap = std::map<std::string, CoreCommand, std::less<>>;

// Serves a plugin from a map of commands, so that adding a command means adding a map entry. Each
// call settles its reply slot once: an unknown command is rejected with the plugin and command
// named in the text, and a known one answers with its function's outcome, whether success or
// failure.
class TablePlugin final : public Plugin {
 public:
  TablePlugin(std::string name, CommandMap commands) : m_name(std::move(name)), m_commands(std::move(commands)) {}
  std::string_view name() const override { return m_name; }
  void handle(std::string_view command, const Call& call, ReplySlot reply, CommandContext& context) override {
    const auto it = m_commands.find(command);
    if (it == m_commands.end()) return reply.reject(command_not_found_text(plugin_call_name(m_name, command)));
    reply.answer(it->second(call.arguments(), context));
  }

 private:
  std::string m_name;
  CommandMap m_commands;
};

// A missing key and a value of the wrong type give the same text, so {"path": 5} also answers
// "missing required key path". An empty string is accepted.
Result<std::string> text_arg(const Json& args, std::string_view key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return fail(fmt::format("missing required key {}", key));
  return it->get<std::string>();
}

// Adapts a function of one path to a command: it reads the required "path" argument, fails if
// there is none, and otherwise replies with the function's result. The function itself has no way
// to report failure.
CoreCommand path_op(std::function<Json(const fs::path&)> op) {
  return [op = std::move(op)](const Json& args, CommandContext&) -> CallOutcome {
    auto path = text_arg(args, "path");
    if (!path) return fail(path.error());
    return CommandReply(op(fs::path(*path)));
  };
}

Json size_json(WindowSize size) {
  return {{"width", size.width}, {"height", size.height}};
}
Json position_json(WindowPosition p) {
  return {{"x", p.x}, {"y", p.y}};
}

// Builds a command that ignores its arguments and replies with a copy of the same value on every
// call. The value is fixed at registration, so state that can change needs a function that reads
// it per call instead.
CoreCommand constant(Json value) {
  return [value = std::move(value)](const Json&, CommandContext&) -> CallOutcome { return CommandReply(value); };
}

void add_app_plugin(PluginRegistry& registry) {
  registry.add(std::make_unique<TablePlugin>("app", CommandMap{
                                                        {"bundle_type", constant("nsis")},
                                                        {"identifier", constant(k_app_identifier)},
                                                        {"name", constant(k_product_name)},
                                                        {"version", constant(k_product_version)},
                                                        {"framework_version", constant(k_framework_version)},
                                                        {"register_listener", constant(nullptr)},
                                                        {"remove_listener", constant(nullptr)},
                                                    }));
}

// Forwards emitted events to the context's event sink and hands out listener ids. Both emit
// commands share one function, which reads only "event" and "payload", so emit_to does not look at
// a target. Listening registers nothing here beyond taking a number.
void add_event_plugin(PluginRegistry& registry) {
  // The counter is held through a shared pointer because std::function needs a copyable callable
  // and an atomic cannot be copied; copies of the listen function then share one count.
  auto next_listener = std::make_shared<std::atomic<long long>>(0);
  auto emit = [](const Json& args, CommandContext& context) -> CallOutcome {
    auto event = text_arg(args, "event");
    if (!event) return fail(event.error());
    // A call without a payload emits null. The event name has already been found in args, so args
    // is known to be an object by now.
    context.events.emit(*event, args.value("payload", Json()));
    return CommandReply(nullptr);
  };
  registry.add(
      std::make_unique<TablePlugin>("event", CommandMap{
                                                 {"emit", emit},
                                                 {"emit_to", emit},
                                                 {"listen",
                                                  [next_listener](const Json&, CommandContext&) -> CallOutcome {
                                                    // Increments before replying, so the first listener
                                                    // gets 1 and the next 2. unlisten leaves the counter
                                                    // alone, so ids are not reused.
                                                    return CommandReply(Json(++*next_listener));
                                                  }},
                                                 {"unlisten", constant(nullptr)},
                                             }));
}

// Most of these commands work on the text of the path and do not check that it exists. Results
// come from std::filesystem, so separators and the meaning of an absolute path are those of the
// platform.
void add_path_plugin(PluginRegistry& registry) {
  registry.add(std::make_unique<TablePlugin>(
      "path",
      CommandMap{
          {"basename", path_op([](const fs::path& p) { return Json(p.filename().string()); })},
          {"dirname", path_op([](const fs::path& p) { return Json(p.parent_path().string()); })},
          {"extname",
           path_op([](const fs::path& p) {
             // extension() keeps its dot, so notes.txt yields ".txt" and the reply is "txt". The
             // empty check is needed because substr(1) throws on an empty string.
             const auto ext = p.extension().string();
             return Json(ext.empty() ? ext : ext.substr(1));
           })},
          {"is_absolute", path_op([](const fs::path& p) { return Json(p.is_absolute()); })},
          {"normalize", path_op([](const fs::path& p) { return Json(p.lexically_normal().string()); })},
          {"join",
           [](const Json& args, CommandContext&) -> CallOutcome {
             const auto paths = args.find("paths");
             if (paths == args.end() || !paths->is_array()) return fail("missing required key paths");
             // Parts that are not strings are skipped, and an absolute part replaces what was
             // joined before it. The parts "a", "b" and "../c" normalise to a/c, and an empty list
             // gives an empty string.
             fs::path joined;
             for (const auto& part : *paths)
               if (part.is_string()) joined /= part.get<std::string>();
             return CommandReply(Json(joined.lexically_normal().string()));
           }},
          {"resolve",
           [](const Json& args, CommandContext&) -> CallOutcome {
             const auto paths = args.find("paths");
             if (paths == args.end() || !paths->is_array()) return fail("missing required key paths");
             // Differs from join only in its starting point, the process's current directory, so
             // relative parts resolve against it and an empty list returns that directory.
             fs::path resolved = fs::current_path();
             for (const auto& part : *paths)
               if (part.is_string()) resolved /= part.get<std::string>();
             return CommandReply(Json(resolved.lexically_normal().string()));
           }},
          {"resolve_directory",
           [](const Json& args, CommandContext&) -> CallOutcome {
             auto dir = app_data_dir();
             if (!dir) return fail(dir.error());
             fs::path resolved = *dir;
             // Here "path" is optional: without a string value the reply is the data directory
             // itself. Unlike join and resolve, the result is not normalised.
             if (const auto sub = args.find("path"); sub != args.end() && sub->is_string())
               resolved /= sub->get<std::string>();
             return CommandReply(Json(resolved.string()));
           }},
      }));
}

void add_resources_plugin(PluginRegistry& registry) {
  registry.add(std::make_unique<TablePlugin>("resources", CommandMap{{"close", constant(nullptr)}}));
}

void add_webview_plugin(PluginRegistry& registry, const HostWindow* w) {
  registry.add(std::make_unique<TablePlugin>(
      "webview",
      CommandMap{
          {"get_all_webviews",
           [w](const Json&, CommandContext&) -> CallOutcome {
             // The host has one webview, which shares its window's label, so both fields carry the
             // same text.
             return CommandReply(Json::array({{{"label", w->label()}, {"windowLabel", w->label()}}}));
           }},
          {"internal_toggle_devtools", constant(nullptr)},
          {"webview_position", constant(position_json({0, 0}))},
          {"webview_size",
           [w](const Json&, CommandContext&) -> CallOutcome { return CommandReply(size_json(w->inner_size())); }},
      }));
}

// Mixes live and fixed answers. Size, position, title, scale factor and the focus, maximised,
// minimised and visible flags are read from the window on each call, while the other properties
// are constants. Inner and outer position report the same point.
void add_window_plugin(PluginRegistry& registry, const HostWindow* w) {
  // Wraps a yes-or-no query on the window as a command; the query runs when the call arrives, not
  // at registration.
  auto flag = [w](std::function<bool(const HostWindow&)> read) {
    return [w, read](const Json&, CommandContext&) -> CallOutcome { return CommandReply(Json(read(*w))); };
  };
  // One description serves all four monitor commands, so monitor_from_point gives the same answer
  // for any point.
  const Json monitor = {{"name", "Simulated Display"},
                        {"size", {{"width", 1920}, {"height", 1080}}},
                        {"position", {{"x", 0}, {"y", 0}}},
                        {"scaleFactor", 1.0}};
  registry.add(std::make_unique<TablePlugin>(
      "window",
      CommandMap{
          {"available_monitors", constant(Json::array({monitor}))},
          {"current_monitor", constant(monitor)},
          {"primary_monitor", constant(monitor)},
          {"monitor_from_point", constant(monitor)},
          {"cursor_position", constant(position_json({0, 0}))},
          {"get_all_windows",
           [w](const Json&, CommandContext&) -> CallOutcome { return CommandReply(Json::array({w->label()})); }},
          {"inner_position",
           [w](const Json&, CommandContext&) -> CallOutcome { return CommandReply(position_json(w->position())); }},
          {"outer_position",
           [w](const Json&, CommandContext&) -> CallOutcome { return CommandReply(position_json(w->position())); }},
          {"inner_size",
           [w](const Json&, CommandContext&) -> CallOutcome { return CommandReply(size_json(w->inner_size())); }},
          {"outer_size",
           [w](const Json&, CommandContext&) -> CallOutcome { return CommandReply(size_json(w->outer_size())); }},
          {"internal_toggle_maximize", constant(nullptr)},
          {"is_always_on_top", constant(false)},
          {"is_closable", constant(true)},
          {"is_decorated", constant(true)},
          {"is_enabled", constant(true)},
          {"is_focused", flag([](const HostWindow& h) { return h.is_focused(); })},
          {"is_fullscreen", constant(false)},
          {"is_maximizable", constant(true)},
          {"is_maximized", flag([](const HostWindow& h) { return h.is_maximized(); })},
          {"is_minimizable", constant(true)},
          {"is_minimized", flag([](const HostWindow& h) { return h.is_minimized(); })},
          {"is_resizable", constant(true)},
          {"is_visible", flag([](const HostWindow& h) { return h.is_visible(); })},
          {"scale_factor",
           [w](const Json&, CommandContext&) -> CallOutcome { return CommandReply(Json(w->scale_factor())); }},
          {"theme", constant("dark")},
          {"title", [w](const Json&, CommandContext&) -> CallOutcome { return CommandReply(Json(w->title())); }},
      }));
}

}  // namespace

// Registers all six plugins. The window is taken by reference, so it cannot be null, but only its
// address is kept by the webview and window commands.
void add_core_plugins(PluginRegistry& registry, const HostWindow& window) {
  add_app_plugin(registry);
  add_event_plugin(registry);
  add_path_plugin(registry);
  add_resources_plugin(registry);
  add_webview_plugin(registry, &window);
  add_window_plugin(registry, &window);
}

}  // namespace halyx
