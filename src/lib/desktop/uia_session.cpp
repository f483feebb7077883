/*
 * Opens and closes a UI Automation scope, recording at the start whether COM must be uninitialised
 * at the end.
 */
#include "desktop/uia_session.h"

namespace halyx::desktop {

Result<std::unique_ptr<UiaSession>> UiaSession::open(platform::UiAutomation& automation) {
  const platform::ComInit init = automation.com_initialize_multithreaded();
  const bool balance = init == platform::ComInit::Initialized || init == platform::ComInit::AlreadyInitialized;
  auto session = std::make_unique<UiaSession>(Passkey{}, automation, balance);
  auto client = automation.create_client();
  if (!client) return fail("UIA init: " + client.error());  // the session's destructor balances COM
  session->m_client = std::move(*client);
  return session;
}

UiaSession::~UiaSession() {
  // The client has to go while COM is still initialised, so it is reset explicitly before the
  // balancing call.
  m_client.reset();
  if (m_balance) m_automation.com_uninitialize();
}

}  // namespace halyx::desktop
