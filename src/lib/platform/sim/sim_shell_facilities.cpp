/*
 * Stands in for shell operations by recording each request and answering from test state. Calls
 * that return a Result first consume a pending failure, so a failed call leaves no record; exit,
 * restart and notification calls skip that check. Records pass through one helper that also writes
 * the journal line. The mutex is held for short stretches and is free while the clipboard is read
 * or the exit handler runs.
 */
#include "platform/sim/sim_shell_facilities.h"

#include <cstdlib>
#include <fstream>

#include "common/json.h"

namespace halyx::platform::sim {
namespace {

// The interpreter arguments that read the clipboard as UTF-8 text.
const std::vector<std::string>& clipboard_script() {
  static const std::vector<std::string> arguments{
      "/c", "powershell", "-NoProfile", "-Command",
      "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; Get-Clipboard -Raw"};
  return arguments;
}

}  // namespace

SimShellFacilities::SimShellFacilities(Clipboard& clipboard) : m_clipboard(clipboard) {
  // The variable is read once here, so setting it after construction has no effect on this object.
  if (const char* file = std::getenv("HALYX_SIM_SHELL_JOURNAL")) m_journal_file = file;
}

// The file is written under the same lock as the list, so lines from several threads stay whole
// and in the order of m_records. The stream closes at the end of the block, which flushes the line
// before add returns. If the file cannot be opened, the record is still kept in memory.
void SimShellFacilities::add(ShellRecord record) {
  std::lock_guard lock(m_mutex);
  if (!m_journal_file.empty()) {
    std::ofstream out(m_journal_file, std::ios::app);
    out << Json({{"kind", record.kind}, {"values", record.values}}).dump() << "\n";
  }
  m_records.push_back(std::move(record));
}

std::optional<std::string> SimShellFacilities::take_failure() {
  std::lock_guard lock(m_mutex);
  auto failure = std::move(m_failure);
  // A moved-from optional still holds a value, so without the reset the next call would fail too,
  // with an unspecified text.
  m_failure.reset();
  return failure;
}

Result<InterpreterOutput> SimShellFacilities::run_interpreter(const std::vector<std::string>& arguments) {
  if (auto failure = take_failure()) return fail(*failure);
  add({"interpreter", arguments});
  // This branch returns before the scripted answers are searched, so a script set for these exact
  // arguments is not used.
  if (arguments == clipboard_script()) {
    // As a console prints it: the text and one line break; an empty clipboard prints nothing.
    const std::string text = m_clipboard.text();
    return InterpreterOutput{0, text.empty() ? text : text + "\n", ""};
  }
  std::lock_guard lock(m_mutex);
  const auto it = m_scripted.find(arguments);
  return it == m_scripted.end() ? InterpreterOutput{} : it->second;
}

Result<void> SimShellFacilities::open_with_default(const std::string& target) {
  if (auto failure = take_failure()) return fail(*failure);
  add({"open", {target}});
  return {};
}

Result<void> SimShellFacilities::start_installer(const std::string& path) {
  if (auto failure = take_failure()) return fail(*failure);
  add({"installer", {path}});
  return {};
}

void SimShellFacilities::exit_process(int code) {
  add({"exit", {std::to_string(code)}});
  std::function<void(int)> handler;
  {
    std::lock_guard lock(m_mutex);
    // The handler is copied and then called without the lock, because it may call back into this
    // object, for instance to read the records, and the mutex is not recursive.
    handler = m_exit_handler;
  }
  if (handler) handler(code);
}

void SimShellFacilities::restart_process() {
  // A restart of the simulated program is only recorded; this process then ends as for an exit.
  add({"restart", {}});
  std::function<void(int)> handler;
  {
    std::lock_guard lock(m_mutex);
    handler = m_exit_handler;
  }
  if (handler) handler(0);
}

void SimShellFacilities::show_notification(const std::string& title, const std::string& body) {
  add({"notification", {title, body}});
}

void SimShellFacilities::script_interpreter(std::vector<std::string> arguments, InterpreterOutput output) {
  std::lock_guard lock(m_mutex);
  // Scripting the same arguments again replaces the earlier answer.
  m_scripted[std::move(arguments)] = std::move(output);
}

void SimShellFacilities::fail_next(std::string error) {
  std::lock_guard lock(m_mutex);
  // One slot, not a queue: a second text set before the first is consumed replaces it.
  m_failure = std::move(error);
}

void SimShellFacilities::set_exit_handler(std::function<void(int)> handler) {
  std::lock_guard lock(m_mutex);
  m_exit_handler = std::move(handler);
}

std::vector<ShellRecord> SimShellFacilities::records() const {
  std::lock_guard lock(m_mutex);
  return m_records;
}

std::vector<ShellRecord> SimShellFacilities::records_of(const std::string& kind) const {
  std::lock_guard lock(m_mutex);
  std::vector<ShellRecord> out;
  for (const auto& record : m_records)
    if (record.kind == kind) out.push_back(record);
  return out;
}

}  // namespace halyx::platform::sim
