/*
 * Captures a window from the screen and returns it as shrunken RGB pixels or as a base64 PNG. The
 * window rect gives a sampling step, the on-screen part is copied once into a section, and every
 * step-th pixel is read from there. Parts of the window outside the virtual screen stay black.
 * capture_window_png adds the encoding on top of capture_window_rgb and passes its errors on.
 */
#include "desktop/window_capture.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/base64.h"
#include "desktop/png_writer.h"

namespace halyx::desktop {

CaptureGeometry capture_geometry(std::int64_t width, std::int64_t height, std::optional<std::uint64_t> max_width) {
  // A requested width of 0 is treated as 1, which avoids dividing by zero.
  const std::uint64_t limit = std::max<std::uint64_t>(max_width.value_or(k_default_capture_width), 1);
  const auto w = static_cast<std::uint64_t>(width);
  CaptureGeometry g;
  // Rounds up so that the output never exceeds the limit: width 2500 with limit 1000 gives step 3
  // and output width 833. The lower bound of 1 also covers a huge limit that makes the sum wrap.
  g.step = static_cast<std::int64_t>(std::max<std::uint64_t>((w + limit - 1) / limit, 1));
  g.output_width = std::max<std::int64_t>(width / g.step, 1);
  g.output_height = std::max<std::int64_t>(height / g.step, 1);
  return g;
}

Result<CapturedImage> capture_window_rgb(platform::Windowing& windows, platform::ScreenCapture& screen,
                                         platform::WindowHandle window, std::optional<std::uint64_t> max_width) {
  auto rect = windows.rect(window);
  if (!rect) return fail(fmt::format("GetWindowRect({}): {}", window, rect.error()));
  const std::int64_t width = rect->width(), height = rect->height();
  if (width <= 0 || height <= 0) return fail(fmt::format("window {} has an empty rect", window));
  const CaptureGeometry g = capture_geometry(width, height, max_width);
  // Applies to the reduced image, so a large window can still pass with a smaller max_width.
  if (g.output_width * g.output_height > k_max_capture_pixels)
    return fail(
        fmt::format("window {} is too large to capture ({} × {} pixels)", window, g.output_width, g.output_height));

  // The screen only has pixels inside the virtual screen: copy that part of the window once.
  const platform::Rect desk = screen.virtual_screen();
  const platform::Rect part{std::max(rect->left, desk.left), std::max(rect->top, desk.top),
                            std::min(rect->right, desk.right), std::min(rect->bottom, desk.bottom)};
  // For a window wholly off screen the intersection is empty or negative; no section is made and
  // the image is all black.
  const bool visible_part = part.width() > 0 && part.height() > 0;

  const auto context = screen.screen_context();
  if (!context) return fail("GetDC(screen) failed");
  // Declared after the context, so it is destroyed first.
  std::unique_ptr<platform::ScreenSection> section;
  if (visible_part) {
    auto created = screen.create_section(*context, static_cast<std::int32_t>(part.width()),
                                         static_cast<std::int32_t>(part.height()));
    if (!created) return fail(fmt::format("CreateDIBSection: {}", created.error()));
    section = std::move(*created);
    if (auto copied = screen.copy_screen(*context, *section, {part.left, part.top}); !copied)
      return fail(fmt::format("BitBlt: {}", copied.error()));
  }

  CapturedImage image;
  image.width = g.output_width;
  image.height = g.output_height;
  image.rgb.assign(static_cast<std::size_t>(g.output_width * g.output_height * 3), 0);
  const std::uint8_t* pixels = section ? section->pixels() : nullptr;
  const std::int64_t stride = part.width() * 4;
  for (std::int64_t gy = 0; gy < g.output_height; ++gy) {
    // Sampling is done in screen coordinates and takes one pixel per step without averaging.
    const std::int64_t sy = rect->top + std::min(gy * g.step, height - 1);
    if (!pixels || sy < part.top || sy >= part.bottom) continue;
    const std::uint8_t* row = pixels + (sy - part.top) * stride;
    std::uint8_t* out = image.rgb.data() + gy * g.output_width * 3;
    // out advances in the loop header, so skipped pixels still take up their three black bytes.
    // With left edge -10, desktop edge 0 and step 2, columns 0 to 4 are skipped and column 5 reads
    // the first copied pixel.
    for (std::int64_t gx = 0; gx < g.output_width; ++gx, out += 3) {
      const std::int64_t sx = rect->left + std::min(gx * g.step, width - 1);
      if (sx < part.left || sx >= part.right) continue;
      const std::uint8_t* bgrx = row + (sx - part.left) * 4;
      // The section stores blue, green, red and an unused byte; the output wants red first.
      out[0] = bgrx[2];
      out[1] = bgrx[1];
      out[2] = bgrx[0];
    }
  }
  return image;
}

Result<std::string> capture_window_png(platform::Windowing& windows, platform::ScreenCapture& screen,
                                       platform::WindowHandle window, std::optional<std::uint64_t> max_width) {
  auto image = capture_window_rgb(windows, screen, window, max_width);
  if (!image) return fail(image.error());
  auto png =
      encode_png_rgb(image->rgb, static_cast<std::uint32_t>(image->width), static_cast<std::uint32_t>(image->height));
  if (!png) return fail(png.error());
  return base64_encode(*png);
}

}  // namespace halyx::desktop
