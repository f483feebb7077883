#pragma once
// One UI Automation scope per command: COM initialised for the thread in the multithreaded model,
// the client object, and at the end COM uninitialised only when this scope's initialisation
// counts (success, or already initialised in the same model). Elements made from the client
// must be released before the session ends.

#include <memory>

#include "common/result.h"
#include "platform/ui_automation.h"

namespace halyx::desktop {

class UiaSession {
 public:
  // Fails with "UIA init: {}" when the client cannot be created.
  static Result<std::unique_ptr<UiaSession>> open(platform::UiAutomation& automation);
  ~UiaSession();
  UiaSession(const UiaSession&) = delete;
  UiaSession& operator=(const UiaSession&) = delete;

  platform::UiaClient& client() { return *m_client; }

  struct Passkey {
   private:
    Passkey() = default;
    friend class UiaSession;
  };
  UiaSession(Passkey, platform::UiAutomation& automation, bool balance)
      : m_automation(automation), m_balance(balance) {}

 private:
  platform::UiAutomation& m_automation;
  bool m_balance;
  std::unique_ptr<platform::UiaClient> m_client;
};

}  // namespace halyx::desktop
