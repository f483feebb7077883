#pragma once
// Where provider keys live: the Secret Service when one answers on the session bus, else memory
// for the life of the process. A key is never logged and never written to a file by us.
// Safe from any thread (calls block on D-Bus; run them off the main loop).

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halyx {

// The entry names: the seven provider keys of the settings record, and no others.
inline constexpr std::array<std::string_view, 7> k_credential_entries{
    "google", "anthropic", "openai", "openCodeGo", "openRouter", "corvanthe", "openAiCompatible"};

bool is_credential_entry(std::string_view name);

class CredentialStorage {
 public:
  virtual ~CredentialStorage() = default;
  // "secret-service" or "memory".
  virtual std::string kind() const = 0;
  // What the frontend shows about where keys are kept.
  virtual std::string message() const = 0;
  virtual Result<std::optional<std::string>> get(std::string_view entry) = 0;
  virtual Result<void> set(std::string_view entry, std::string_view value) = 0;
  virtual Result<void> erase(std::string_view entry) = 0;
};

std::unique_ptr<CredentialStorage> make_memory_credentials(std::string reason);

// The Secret Service on the session bus, or the reason it cannot be used. Never starts a bus.
Result<std::unique_ptr<CredentialStorage>> connect_secret_service();

// The Secret Service when it answers, else memory with the reason.
std::unique_ptr<CredentialStorage> open_credential_storage();

}  // namespace halyx
