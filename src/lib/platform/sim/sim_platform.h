#pragma once
// The simulated Windows desktop: every platform facility, journalled, scriptable and failure-
// injectable. Owned by the main thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_journal.h"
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

// The journal entries the app and the command host keep (a scenario's "journal_limit" changes it).
inline constexpr std::size_t k_default_journal_limit = 10000;

class SimPlatform final : public Platform {
 public:
  // `journal_limit`: the newest entries the journal keeps; nullopt (tests) keeps every entry.
  explicit SimPlatform(std::optional<std::size_t> journal_limit = std::nullopt);
  ~SimPlatform() override;

  Result<void> set_process_dpi_awareness(int value) override;
  Clipboard& clipboard() override { return m_clipboard; }
  Windowing& windowing() override { return m_desktop.windowing(); }
  Input& input() override { return m_desktop.input(); }
  InputHooks& input_hooks() override { return m_desktop.input_hooks(); }
  UiAutomation& ui_automation() override { return m_desktop.ui_automation(); }
  ScreenCapture& screen_capture() override { return m_desktop.screen_capture(); }
  Clock& clock() override { return m_desktop.clock(); }
  // The world behind windows, input, UI Automation, capture and the clock (virtual unless switched).
  SimDesktop& desktop() { return m_desktop; }
  ShellDialogs& shell_dialogs() override { return m_shell_dialogs; }
  SimShellDialogs& sim_shell_dialogs() { return m_shell_dialogs; }
  ShellFacilities& shell_facilities() override { return m_shell_facilities; }
  SimShellFacilities& sim_shell_facilities() { return m_shell_facilities; }

  // Every effect the simulated desktop saw, oldest first.
  const SimJournal& journal() const { return m_journal; }
  void record(std::string entry) { m_journal.add(std::move(entry)); }

 private:
  SimJournal m_journal;
  SimClipboard m_clipboard;
  SimShellDialogs m_shell_dialogs;
  SimShellFacilities m_shell_facilities{m_clipboard};
  bool m_dpi_set = false;
  SimDesktop m_desktop{m_clipboard, m_journal};
};

// The backend the app and the command host use.
std::unique_ptr<SimPlatform> make_default_platform();

}  // namespace halyx::platform::sim
