/*
 * Answers the page's calls for reading, setting and deleting provider keys. The plugin checks the
 * command name at once, then hands the work to a blocking thread, where the shared core runs it
 * under one mutex and answers the reply. The storage is opened inside that first job, so a slow
 * keyring does not hold up the caller.
 */
#include "plugins/credentials/credentials_plugin.h"

#include <fmt/format.h>

#include <mutex>

#include "plugins/plugin_args.h"
#include "plugins/plugins.h"

namespace halyx {
namespace {

struct CredentialsCore {
  std::function<std::unique_ptr<CredentialStorage>()> open;
  std::mutex mutex;  // guards `storage` and serialises the calls
  std::unique_ptr<CredentialStorage> storage;

  // Call with the mutex held. The storage chosen at the first call stays for the life of the core,
  // even if it is the memory one.
  CredentialStorage& get_storage() {
    if (!storage) storage = open();
    return *storage;
  }

  CallOutcome run(const std::string& command, const Json& args) {
    std::lock_guard lock(mutex);
    CredentialStorage& store = get_storage();
    if (command == "get_all") {
      Json keys = Json::object();
      for (auto entry : k_credential_entries) {
        auto value = store.get(entry);
        if (!value) return fail(value.error());
        // The outer Result has succeeded here; the inner optional is empty for an entry without a
        // key, which is then left out of the reply.
        if (*value) keys[std::string(entry)] = std::move(**value);
      }
      return CommandReply(Json{{"storage", store.kind()}, {"message", store.message()}, {"keys", std::move(keys)}});
    }
    auto name = plugin_args::text(args, "name");
    if (!name) return fail(name.error());
    if (!is_credential_entry(*name)) return fail(fmt::format("unknown credential entry: {}", *name));
    if (command == "delete") {
      if (auto erased = store.erase(*name); !erased) return fail(erased.error());
      return CommandReply(nullptr);
    }
    const auto value = args.find("value");
    if (value == args.end() || !value->is_string()) return fail("missing required key value");
    const auto& text = value->get_ref<const std::string&>();
    auto done = text.empty() ? store.erase(*name) : store.set(*name, text);
    if (!done) return fail(done.error());
    return CommandReply(nullptr);
  }
};

class CredentialsPlugin final : public Plugin {
 public:
  explicit CredentialsPlugin(std::shared_ptr<CredentialsCore> core) : m_core(std::move(core)) {}
  std::string_view name() const override { return "credentials"; }

  void handle(std::string_view command, const Call& call, ReplySlot reply, CommandContext& context) override {
    if (command != "get_all" && command != "set" && command != "delete")
      return reply.reject(command_not_found_text(plugin_call_name(name(), command)));
    // The lambda's captures are const when it runs, so the slot is reached through a pointer. The
    // core is shared as well, which keeps it alive if the plugin goes before the job ends.
    auto shared_reply = std::make_shared<ReplySlot>(std::move(reply));
    context.runtime.spawn_blocking([core = m_core, name = std::string(command), args = call.arguments(), shared_reply] {
      shared_reply->answer(core->run(name, args));
    });
  }

 private:
  std::shared_ptr<CredentialsCore> m_core;
};

}  // namespace

std::unique_ptr<Plugin> make_credentials_plugin(std::function<std::unique_ptr<CredentialStorage>()> open) {
  auto core = std::make_shared<CredentialsCore>();
  core->open = std::move(open);
  return std::make_unique<CredentialsPlugin>(std::move(core));
}

std::unique_ptr<Plugin> make_credentials_plugin() {
  return make_credentials_plugin(&open_credential_storage);
}

}  // namespace halyx
