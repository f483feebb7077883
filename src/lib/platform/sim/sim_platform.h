#pragma once
// The simulated Windows desktop: every platform facility, journalled, scriptable and failure-
// injectable. Owned by the main thread.

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_shell_dialogs.h"

namespace halyx::platform::sim {

class SimClipboard final : public Clipboard {
 public:
  std::string text() const override { return m_text; }
  void set_text(std::string text) override { m_text = std::move(text); }

 private:
  std::string m_text;
};

class SimPlatform final : public Platform {
 public:
  SimPlatform();
  ~SimPlatform() override;

  Result<void> set_process_dpi_awareness(int value) override;
  Clipboard& clipboard() override { return m_clipboard; }
  ShellDialogs& shell_dialogs() override { return m_shell_dialogs; }
  SimShellDialogs& sim_shell_dialogs() { return m_shell_dialogs; }

  // Every effect the simulated desktop saw, oldest first.
  const std::vector<std::string>& journal() const { return m_journal; }
  void record(std::string entry) { m_journal.push_back(std::move(entry)); }

 private:
  std::vector<std::string> m_journal;
  SimClipboard m_clipboard;
  SimShellDialogs m_shell_dialogs;
  bool m_dpi_set = false;
};

// The backend the app and the command host use.
std::unique_ptr<SimPlatform> make_default_platform();

}  // namespace halyx::platform::sim
