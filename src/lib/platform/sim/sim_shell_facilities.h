#pragma once
// The simulated interpreter, opener, installer start, process control and notifications: every
// call is recorded and nothing runs on the host. The interpreter answers the clipboard-reading
// script with the simulated clipboard's text followed by one line break, as a console ends the
// output (nothing for an empty clipboard), and any other command as a test scripted (code 0 and
// no output by default). When HALYX_SIM_SHELL_JOURNAL names a file, each record is also appended
// there as one JSON line, so whole-application tests can see what the app asked for.
// Safe from any thread, except that the interpreter reads the clipboard (main thread).

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/shell_facilities.h"

namespace halyx::platform::sim {

struct ShellRecord {
  std::string kind;  // "interpreter", "open", "installer", "exit", "restart", "notification"
  std::vector<std::string> values;
};

class SimShellFacilities final : public ShellFacilities {
 public:
  explicit SimShellFacilities(Clipboard& clipboard);

  Result<InterpreterOutput> run_interpreter(const std::vector<std::string>& arguments) override;
  Result<void> open_with_default(const std::string& target) override;
  Result<void> start_installer(const std::string& path) override;
  void exit_process(int code) override;
  void restart_process() override;
  void show_notification(const std::string& title, const std::string& body) override;

  // The interpreter answers this for the exact argument vector.
  void script_interpreter(std::vector<std::string> arguments, InterpreterOutput output);
  // The next call of any kind that can fail fails with this system text.
  void fail_next(std::string error);
  // Called after an exit or restart was recorded (the app ends its loop here); none: record only.
  void set_exit_handler(std::function<void(int code)> handler);

  std::vector<ShellRecord> records() const;
  std::vector<ShellRecord> records_of(const std::string& kind) const;

 private:
  void add(ShellRecord record);
  std::optional<std::string> take_failure();

  Clipboard& m_clipboard;
  std::string m_journal_file;
  mutable std::mutex m_mutex;  // guards every field below
  std::vector<ShellRecord> m_records;
  std::map<std::vector<std::string>, InterpreterOutput> m_scripted;
  std::optional<std::string> m_failure;
  std::function<void(int)> m_exit_handler;
};

}  // namespace halyx::platform::sim
