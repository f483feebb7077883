#pragma once
// The Windows facilities the shell calls on, as small interfaces. The algorithms built on top of
// them (listing filters, focus procedure, scoring, …) live above this layer in our own code; a
// backend only answers the primitive calls. Here the backend is the simulated desktop (sim/).
//
// Each facility group gets its own header and an accessor below; add accessors, do not widen
// existing ones.

#include "common/result.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/input_hooks.h"
#include "platform/screen_capture.h"
#include "platform/shell_dialogs.h"
#include "platform/shell_facilities.h"
#include "platform/ui_automation.h"
#include "platform/windowing.h"

namespace halyx::platform {

class Platform {
 public:
  virtual ~Platform() = default;

  // SetProcessDpiAwareness; a failure is harmless and ignored by start-up.
  virtual Result<void> set_process_dpi_awareness(int value) = 0;

  virtual Clipboard& clipboard() = 0;
  virtual Windowing& windowing() = 0;
  virtual Input& input() = 0;
  virtual InputHooks& input_hooks() = 0;
  virtual UiAutomation& ui_automation() = 0;
  virtual ScreenCapture& screen_capture() = 0;
  virtual Clock& clock() = 0;
  virtual ShellDialogs& shell_dialogs() = 0;
  virtual ShellFacilities& shell_facilities() = 0;
};

}  // namespace halyx::platform
