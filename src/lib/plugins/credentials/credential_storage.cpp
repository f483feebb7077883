/*
 * Stores provider keys behind one interface, either in the system keyring through libsecret or in
 * a map in this process. Opening tries the keyring first: it checks for a session bus, connects,
 * and makes one trial lookup. If a step fails, its error text becomes the reason that the memory
 * storage shows in its message. In both storages a missing entry is a successful, empty result,
 * distinct from a failed read.
 */
#include "plugins/credentials/credential_storage.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "common/product.h"

namespace halyx {
namespace {

// Both the name and the schema are static because libsecret keeps using the pointers: the schema
// points into the string's buffer. The single attribute "entry" tells one provider's key from
// another's.
const SecretSchema* provider_key_schema() {
  static const std::string name = std::string(k_app_identifier) + ".ProviderKey";
  static const SecretSchema schema = {
      name.c_str(),
      SECRET_SCHEMA_NONE,
      {{"entry", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Owns the GError that a GLib call fills in, so each return path frees it. Pass &error to one call
// only, since GLib expects the pointer to be null on entry.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  std::string text() const { return error && error->message ? error->message : "unknown error"; }
};

// A std::string that is wiped when it goes.
struct WipedText {
  std::string value;
  ~WipedText() {
    if (!value.empty()) sodium_memzero(value.data(), value.size());
  }
};

class MemoryCredentials final : public CredentialStorage {
 public:
  explicit MemoryCredentials(std::string reason) : m_reason(std::move(reason)) {}
  std::string kind() const override { return "memory"; }
  std::string message() const override {
    return "No system keyring answered (" + m_reason + "), so provider keys are kept in memory until " +
           k_product_name + " closes.";
  }
  Result<std::optional<std::string>> get(std::string_view entry) override {
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(std::string(entry));
    // No such entry is still a success, holding an empty optional.
    if (it == m_values.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second.value);
  }
  Result<void> set(std::string_view entry, std::string_view value) override {
    std::lock_guard lock(m_mutex);
    m_values[std::string(entry)].value = std::string(value);
    return {};
  }
  Result<void> erase(std::string_view entry) override {
    std::lock_guard lock(m_mutex);
    m_values.erase(std::string(entry));
    return {};
  }

 private:
  std::string m_reason;
  std::mutex m_mutex;
  std::map<std::string, WipedText> m_values;
};

class SecretServiceCredentials final : public CredentialStorage {
 public:
  // Takes over the caller's reference to the service and drops it in the destructor.
  explicit SecretServiceCredentials(SecretService* service) : m_service(service) {}
  ~SecretServiceCredentials() override { g_object_unref(m_service); }
  std::string kind() const override { return "secret-service"; }
  std::string message() const override { return "Provider keys are kept in the system keyring."; }

  Result<std::optional<std::string>> get(std::string_view entry) override {
    ErrorHolder error;
    const std::string name(entry);
    gchar* value =
        secret_password_lookup_sync(provider_key_schema(), nullptr, &error.error, "entry", name.c_str(), nullptr);
    // The error is checked before the value, because a null value alone only means that no item
    // matches.
    if (error.error) return fail("keyring read failed: " + error.text());
    if (!value) return std::optional<std::string>();
    std::string out(value);
    // libsecret's own buffer is wiped and freed by its matching function once the text has been
    // copied.
    secret_password_free(value);
    return std::optional<std::string>(std::move(out));
  }

  Result<void> set(std::string_view entry, std::string_view value) override {
    ErrorHolder error;
    const std::string name(entry);
    WipedText secret{std::string(value)};
    const std::string label = std::string(k_product_name) + " provider key (" + name + ")";
    const gboolean stored =
        secret_password_store_sync(provider_key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   secret.value.c_str(), nullptr, &error.error, "entry", name.c_str(), nullptr);
    if (!stored) return fail("keyring write failed: " + error.text());
    return {};
  }

  Result<void> erase(std::string_view entry) override {
    ErrorHolder error;
    const std::string name(entry);
    secret_password_clear_sync(provider_key_schema(), nullptr, &error.error, "entry", name.c_str(), nullptr);
    // The return value says whether an item was removed, so only the error counts: deleting an
    // absent entry succeeds.
    if (error.error) return fail("keyring delete failed: " + error.text());
    return {};
  }

 private:
  SecretService* m_service;
};

// Looks for a bus without contacting it: a non-empty address variable is enough, otherwise a "bus"
// entry must exist in the runtime folder. With XDG_RUNTIME_DIR=/run/user/1000 that is
// /run/user/1000/bus. The error_code overload makes a failed check count as no bus instead of
// throwing.
bool session_bus_configured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

bool is_credential_entry(std::string_view name) {
  return std::find(k_credential_entries.begin(), k_credential_entries.end(), name) != k_credential_entries.end();
}

std::unique_ptr<CredentialStorage> make_memory_credentials(std::string reason) {
  return std::make_unique<MemoryCredentials>(std::move(reason));
}

Result<std::unique_ptr<CredentialStorage>> connect_secret_service() {
  // Without a session bus, GLib would try to autolaunch one; we never start a bus ourselves.
  if (!session_bus_configured()) return fail("no session bus");
  ErrorHolder error;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error.error);
  if (!service) return fail(error.text());
  // From here the storage owns the service, so a failed probe below releases it on return.
  std::unique_ptr<CredentialStorage> storage = std::make_unique<SecretServiceCredentials>(service);
  // A lookup proves that a service answers, not only that the bus exists.
  if (auto probe = storage->get("google"); !probe) return fail(probe.error());
  return storage;
}

// Cannot fail: each connection error ends in the memory storage.
std::unique_ptr<CredentialStorage> open_credential_storage() {
  auto service = connect_secret_service();
  if (service) return std::move(*service);
  return make_memory_credentials(service.error());
}

}  // namespace halyx
