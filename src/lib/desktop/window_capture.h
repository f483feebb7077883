#pragma once
// `capture_window_png`: the screen area a window covers, reduced by an integer step to at most
// `max_width` pixels wide, as Base64 PNG text.

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/screen_capture.h"
#include "platform/windowing.h"

namespace halyx::desktop {

inline constexpr std::uint64_t k_default_capture_width = 1400;
// Output pictures above this many pixels are refused rather than allocated.
inline constexpr std::int64_t k_max_capture_pixels = 64 * 1024 * 1024;

struct CaptureGeometry {
  std::int64_t step = 1;
  std::int64_t output_width = 1;
  std::int64_t output_height = 1;
};
// Step = ceil(width ÷ max_width) (absent: 1400, 0 → 1), output = size ÷ step, each at least 1.
CaptureGeometry capture_geometry(std::int64_t width, std::int64_t height, std::optional<std::uint64_t> max_width);

// The picture's RGB rows; only the part of the window on the virtual screen is copied, and the
// rest of the grid is black, so the picture keeps the window's geometry.
struct CapturedImage {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> rgb;
};
Result<CapturedImage> capture_window_rgb(platform::Windowing& windows, platform::ScreenCapture& screen,
                                         platform::WindowHandle window, std::optional<std::uint64_t> max_width);

Result<std::string> capture_window_png(platform::Windowing& windows, platform::ScreenCapture& screen,
                                       platform::WindowHandle window, std::optional<std::uint64_t> max_width);

}  // namespace halyx::desktop
