/*
 * Serves the page's store commands by turning JSON arguments into calls on a StoreRegistry and its
 * stores, and results back into JSON replies. The registry is built at the first command, because
 * the data folder and the default scheduler come from what is known by then. A page first calls
 * load with a path and gets a handle; the commands on a store's contents then pass that handle as
 * rid. Delayed saves run through a DelayScheduler, by default one that puts timers on the runtime.
 */
#include "plugins/store/store_plugin.h"

#include <asio/steady_timer.hpp>

#include <algorithm>
#include <cstdint>

#include "common/app_paths.h"
#include "plugins/plugin_args.h"
#include "plugins/plugins.h"

namespace halyx {
namespace {

class RuntimeScheduler final : public DelayScheduler {
 public:
  explicit RuntimeScheduler(Runtime& runtime) : m_runtime(runtime) {}
  void after(std::chrono::milliseconds delay, std::function<void()> work) override {
    auto timer = std::make_shared<asio::steady_timer>(m_runtime.io(), delay);
    // The handler holds the timer itself, since destroying a steady_timer cancels its wait and
    // after() returns long before the delay ends. A cancelled wait arrives with an error code, and
    // the work is then dropped.
    timer->async_wait([timer, work = std::move(work)](const std::error_code& ec) {
      if (!ec) work();
    });
  }

 private:
  Runtime& m_runtime;
};

// Missing or null options, and null fields within them, count as not given and leave the defaults
// in place. Anything else of the wrong type fails the whole load instead of being ignored.
Result<StoreOptions> read_options(const Json& args) {
  StoreOptions options;
  options.auto_save = k_default_auto_save_delay;
  const auto it = args.find("options");
  if (it == args.end() || it->is_null()) return options;
  if (!it->is_object()) return fail("invalid store options: expected an object");
  if (const auto defaults = it->find("defaults"); defaults != it->end() && !defaults->is_null()) {
    if (!defaults->is_object()) return fail("invalid store options: defaults must be an object");
    options.defaults = *defaults;
  }
  if (const auto save = it->find("autoSave"); save != it->end() && !save->is_null()) {
    if (save->is_boolean()) {
      // False removes the delay, which turns auto-save off, while true keeps the default delay set
      // above. A number replaces it, so 250 means 250 ms; -1 and 2.5 fall through to the error.
      if (!save->get<bool>()) options.auto_save.reset();
    } else if (save->is_number_unsigned() || (save->is_number_integer() && save->get<std::int64_t>() >= 0)) {
      // Longer delays are cut to the longest one, which keeps the timer's arithmetic in range.
      const auto longest = static_cast<std::uint64_t>(k_longest_auto_save_delay.count());
      // The sign was checked above because a negative number read as unsigned would turn into a
      // huge delay.
      options.auto_save = std::chrono::milliseconds(std::min(save->get<std::uint64_t>(), longest));
    } else {
      return fail("invalid store options: autoSave must be a boolean or a number of milliseconds");
    }
  }
  return options;
}

class StorePlugin final : public Plugin {
 public:
  StorePlugin(std::filesystem::path folder, std::unique_ptr<DelayScheduler> scheduler)
      : m_folder(std::move(folder)), m_scheduler(std::move(scheduler)) {}
  std::string_view name() const override { return "store"; }

  void handle(std::string_view command, const Call& call, ReplySlot reply, CommandContext& context) override {
    reply.answer(run(command, call.arguments(), context));
  }

 private:
  // Nothing is kept when the data folder cannot be found, so the next command tries again. Once
  // built, the same registry serves later commands, which keeps the handles it gave out usable.
  Result<StoreRegistry*> registry(CommandContext& context) {
    if (m_registry) return m_registry.get();
    if (m_folder.empty()) {
      auto folder = app_data_dir();
      if (!folder) return fail(folder.error());
      m_folder = *folder;
    }
    if (!m_scheduler) m_scheduler = std::make_unique<RuntimeScheduler>(context.runtime);
    m_registry = std::make_unique<StoreRegistry>(m_folder, m_scheduler.get());
    return m_registry.get();
  }

  // Commands that take a path come first. All others need a valid rid, so an unknown command with
  // a missing or stale rid reports the rid and not the command.
  CallOutcome run(std::string_view command, const Json& args, CommandContext& context) {
    auto stores = registry(context);
    if (!stores) return fail(stores.error());
    if (command == "load") {
      auto path = plugin_args::text(args, "path");
      if (!path) return fail(path.error());
      auto options = read_options(args);
      if (!options) return fail(options.error());
      auto loaded = (*stores)->load(*path, std::move(*options));
      if (!loaded) return fail(loaded.error());
      // The reply has two shapes: the bare handle normally, or an object with rid and movedAside
      // when the old file was set aside, so the page can tell the user.
      if (!loaded->moved_aside) return CommandReply(Json(loaded->handle));
      return CommandReply(Json{{"rid", loaded->handle}, {"movedAside", *loaded->moved_aside}});
    }
    if (command == "get_store") {
      auto path = plugin_args::text(args, "path");
      if (!path) return fail(path.error());
      auto handle = (*stores)->get_store(*path);
      if (!handle) return fail(handle.error());
      return CommandReply(*handle ? Json(**handle) : Json(nullptr));
    }

    auto rid = plugin_args::integer(args, "rid");
    if (!rid) return fail(rid.error());
    auto store = (*stores)->find(*rid);
    if (!store) return fail(fmt::format("store handle {} not found", *rid));
    // Read on demand, because commands such as clear and keys take no key and must not fail for
    // lack of one.
    auto key = [&]() { return plugin_args::text(args, "key"); };

    if (command == "set") {
      auto k = key();
      if (!k) return fail(k.error());
      const auto value = args.find("value");
      // A set without a value stores null; the key then exists.
      store->set(*k, value == args.end() ? Json(nullptr) : *value);
      return CommandReply(nullptr);
    }
    if (command == "get") {
      auto k = key();
      if (!k) return fail(k.error());
      auto value = store->get(*k);
      // The second element tells a stored null, [null, true], from a missing key, [null, false].
      return CommandReply(Json::array({value ? *value : Json(nullptr), value.has_value()}));
    }
    if (command == "has" || command == "delete") {
      auto k = key();
      if (!k) return fail(k.error());
      return CommandReply(Json(command == "has" ? store->has(*k) : store->erase(*k)));
    }
    if (command == "clear") return store->clear(), CommandReply(nullptr);
    if (command == "reset") return store->reset(), CommandReply(nullptr);
    if (command == "keys") return CommandReply(store->keys());
    if (command == "values") return CommandReply(store->values());
    if (command == "entries") return CommandReply(store->entries());
    if (command == "length") return CommandReply(Json(store->length()));
    if (command == "reload" || command == "save") {
      auto done = command == "reload" ? store->reload() : store->save();
      if (!done) return fail(done.error());
      return CommandReply(nullptr);
    }
    return fail(command_not_found_text(plugin_call_name(name(), command)));
  }

  std::filesystem::path m_folder;
  // Declared before the registry, which holds a plain pointer to it: members are destroyed in
  // reverse order, so the registry goes first.
  std::unique_ptr<DelayScheduler> m_scheduler;
  std::unique_ptr<StoreRegistry> m_registry;
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin(std::filesystem::path folder, std::unique_ptr<DelayScheduler> scheduler) {
  return std::make_unique<StorePlugin>(std::move(folder), std::move(scheduler));
}

std::unique_ptr<Plugin> make_store_plugin() {
  return make_store_plugin({}, nullptr);
}

}  // namespace halyx
