#pragma once
// Copies of the screen (GetDC(NULL), CreateCompatibleDC + CreateDIBSection, BitBlt with
// SRCCOPY | CAPTUREBLT). Each drawing object is owned through a unique_ptr and released by its
// destructor. Main thread only.

#include <cstdint>
#include <memory>

#include "common/result.h"
#include "platform/geometry.h"

namespace halyx::platform {

class ScreenContext {
 public:
  virtual ~ScreenContext() = default;
};

// A top-down 32-bit section in its own memory context; rows are width × 4 bytes, B G R X.
class ScreenSection {
 public:
  virtual ~ScreenSection() = default;
  virtual std::int32_t width() const = 0;
  virtual std::int32_t height() const = 0;
  virtual const std::uint8_t* pixels() const = 0;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // The bounding rectangle of all monitors.
  virtual Rect virtual_screen() = 0;
  // A null pointer when the screen's device context cannot be had.
  virtual std::unique_ptr<ScreenContext> screen_context() = 0;
  virtual Result<std::unique_ptr<ScreenSection>> create_section(const ScreenContext& screen, std::int32_t width,
                                                                std::int32_t height) = 0;
  // Copies the screen area whose top-left corner is `origin` into the whole section.
  virtual Result<void> copy_screen(const ScreenContext& screen, ScreenSection& section, Point origin) = 0;
};

}  // namespace halyx::platform
