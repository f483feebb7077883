#pragma once
// The shell's folder window, file reveal and common path picker. Safe from any thread: the picker
// is shown from the runtime's blocking pool (as the common dialog runs on its own thread on
// Windows), the others from the main thread.

#include <string>
#include <vector>

#include "common/result.h"

namespace halyx::platform {

struct PickFilter {
  std::string name;     // "All Files"
  std::string pattern;  // "*.*"
};

struct PickRequest {
  enum class Kind { Folder, Files };
  std::string title;
  Kind kind = Kind::Files;
  bool multiple = false;  // several files; a folder picker always answers one folder
  std::vector<PickFilter> filters;
};

class ShellDialogs {
 public:
  virtual ~ShellDialogs() = default;
  // Shows a folder in a new file-manager window ("explorer {folder}"); does not wait for it.
  // The error is the system's text.
  virtual Result<void> open_folder(const std::string& folder) = 0;
  // Shows the folder holding a file with the file selected ("explorer /select,{file}").
  virtual Result<void> reveal_file(const std::string& file) = 0;
  // The picked paths in the dialog's order; empty when the user cancels.
  virtual Result<std::vector<std::string>> pick_paths(const PickRequest& request) = 0;
};

}  // namespace halyx::platform
