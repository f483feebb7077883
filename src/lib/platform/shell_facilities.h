#pragma once
// What the shell plugins hand to the operating system: the command interpreter behind the execute
// scope, the user's default handler for links and files, starting a downloaded installer, ending or
// restarting this process, and desktop notifications. Safe from any thread: the updater starts its
// installer from the runtime's blocking pool, the other callers run on the main thread.

#include <string>
#include <vector>

#include "common/result.h"

namespace halyx::platform {

struct InterpreterOutput {
  int code = 0;
  std::string stdout_text;
  std::string stderr_text;
};

class ShellFacilities {
 public:
  virtual ~ShellFacilities() = default;
  // Runs "cmd" with these arguments (already admitted by the execute scope) and waits for it.
  virtual Result<InterpreterOutput> run_interpreter(const std::vector<std::string>& arguments) = 0;
  // Opens a link or a file with the user's default handler; does not wait for it.
  virtual Result<void> open_with_default(const std::string& target) = 0;
  // Starts a verified installer; does not wait for it.
  virtual Result<void> start_installer(const std::string& path) = 0;
  // Ends this process with the code. Returns only where the backend cannot end it (a test).
  virtual void exit_process(int code) = 0;
  // Starts this program again, then ends this process. Returns only where the backend cannot.
  virtual void restart_process() = 0;
  // Shows a desktop notification.
  virtual void show_notification(const std::string& title, const std::string& body) = 0;
};

}  // namespace halyx::platform
