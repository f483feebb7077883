#pragma once
// The simulated Windows desktop: every platform facility, journalled, scriptable and failure-
// injectable. Owned by the main thread.

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_shell_dialogs.h"
#include "platform/sim/sim_shell_facilities.h"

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
  Windowing& windowing() override { return *m_desktop; }
  Input& input() override { return *m_desktop; }
  UiAutomation& ui_automation() override { return *m_desktop; }
  ScreenCapture& screen_capture() override { return *m_desktop; }
  Clock& clock() override { return *m_desktop; }
  // Windows, input effects, UI Automation, capture and the clock (virtual unless switched).
  SimDesktop& desktop() { return *m_desktop; }
  ShellDialogs& shell_dialogs() override { return m_shell_dialogs; }
  SimShellDialogs& sim_shell_dialogs() { return m_shell_dialogs; }
  ShellFacilities& shell_facilities() override { return m_shell_facilities; }
  SimShellFacilities& sim_shell_facilities() { return m_shell_facilities; }

  // Every effect the simulated desktop saw, oldest first.
  const std::vector<std::string>& journal() const { return m_journal; }
  void record(std::string entry) { m_journal.push_back(std::move(entry)); }

 private:
  std::vector<std::string> m_journal;
  SimClipboard m_clipboard;
  SimShellDialogs m_shell_dialogs;
  SimShellFacilities m_shell_facilities{m_clipboard};
  bool m_dpi_set = false;
  std::unique_ptr<SimDesktop> m_desktop =
      std::make_unique<SimDesktop>(m_clipboard, [this](std::string entry) { record(std::move(entry)); });
};

// The backend the app and the command host use.
std::unique_ptr<SimPlatform> make_default_platform();

}  // namespace halyx::platform::sim
