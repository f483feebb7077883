#pragma once
// "plugin:credentials|get_all" → {"storage": "secret-service" | "memory", "message": text,
//   "keys": {entry: key, …}} (only the entries that hold a key);
// "plugin:credentials|set" {name, value} (an empty value deletes the entry);
// "plugin:credentials|delete" {name}.
// Names are the seven entries of credential_storage.h. Calls run on the runtime's blocking pool.

#include <functional>
#include <memory>

#include "framework/plugin.h"
#include "plugins/credentials/credential_storage.h"

namespace halyx {

// `open` chooses the storage at the first call (the app: the Secret Service, else memory).
std::unique_ptr<Plugin> make_credentials_plugin(std::function<std::unique_ptr<CredentialStorage>()> open);

}  // namespace halyx
