/*
 * Paints the simulated windows into memory and counts the drawing objects handed out. A caller
 * takes a screen context, makes a section of the wanted size, then copies into it, which has
 * compose repaint the whole buffer from the world's present state. Each of these steps first asks
 * the world for a simulated failure under the name of the matching system call. The count lives in
 * the capture and is changed by the objects' constructors and destructors, so the capture must
 * outlive them.
 */
#include "platform/sim/sim_capture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace halyx::platform::sim {

// Sits outside the unnamed namespace because the capture's friend declaration refers to a class in
// the enclosing one. Copying is barred so that each count up has one count down.
class SimDrawingObject {
 public:
  explicit SimDrawingObject(SimScreenCapture& capture) : m_capture(capture) { ++capture.m_live_drawing_objects; }
  ~SimDrawingObject() { --m_capture.m_live_drawing_objects; }
  SimDrawingObject(const SimDrawingObject&) = delete;
  SimDrawingObject& operator=(const SimDrawingObject&) = delete;

 private:
  SimScreenCapture& m_capture;
};

namespace {

class SimScreenContext final : public ScreenContext, SimDrawingObject {
 public:
  using SimDrawingObject::SimDrawingObject;
};

// The memory context and the section selected into it: two drawing objects.
class SimSection final : public ScreenSection {
 public:
  // Needs positive sizes, which create_section checks beforehand. The two counting members plus
  // one context make 3 live objects; 1920 x 1080 takes 8294400 bytes.
  SimSection(SimScreenCapture& capture, std::int32_t width, std::int32_t height)
      : m_memory_context(capture),
        m_bitmap(capture),
        m_width(width),
        m_height(height),
        m_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {}
  std::int32_t width() const override { return m_width; }
  std::int32_t height() const override { return m_height; }
  const std::uint8_t* pixels() const override { return m_pixels.data(); }
  std::uint8_t* mutable_pixels() { return m_pixels.data(); }

 private:
  SimDrawingObject m_memory_context;
  SimDrawingObject m_bitmap;
  std::int32_t m_width;
  std::int32_t m_height;
  std::vector<std::uint8_t> m_pixels;
};

// Rectangles that do not meet give a zero-size result, which fill ignores.
Rect intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

void fill(std::uint8_t* pixels, const Rect& area, const Rect& r, std::uint32_t rgb) {
  const Rect part = intersect(area, r);
  if (part.width() <= 0 || part.height() <= 0) return;
  // Colours are 0xRRGGBB while pixels lie as blue, green, red, 0, so 0x101418 is written as bytes
  // 18 14 10 00.
  const std::uint8_t bgrx[4] = {static_cast<std::uint8_t>(rgb & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                                static_cast<std::uint8_t>((rgb >> 16) & 0xFF), 0};
  const std::size_t stride = static_cast<std::size_t>(area.width()) * 4;
  for (std::int32_t y = part.top; y < part.bottom; ++y) {
    // Offsets count from the area's corner: for an area at (100, 50) and 200 wide, the pixel (110,
    // 52) lies at 2 * 800 + 10 * 4 = 1640.
    std::uint8_t* row =
        pixels + static_cast<std::size_t>(y - area.top) * stride + static_cast<std::size_t>(part.left - area.left) * 4;
    for (std::int32_t x = part.left; x < part.right; ++x, row += 4) std::memcpy(row, bgrx, 4);
  }
}

}  // namespace

std::unique_ptr<ScreenContext> SimScreenCapture::screen_context() {
  if (m_world.failure("GetDC")) return nullptr;
  return std::make_unique<SimScreenContext>(*this);
}

Result<std::unique_ptr<ScreenSection>> SimScreenCapture::create_section(const ScreenContext&, std::int32_t width,
                                                                        std::int32_t height) {
  if (auto f = m_world.failure("CreateDIBSection")) return fail(*f);
  if (width <= 0 || height <= 0) return fail("The parameter is incorrect. (0x80070057)");
  return std::unique_ptr<ScreenSection>(std::make_unique<SimSection>(*this, width, height));
}

Result<void> SimScreenCapture::copy_screen(const ScreenContext&, ScreenSection& section, Point origin) {
  if (auto f = m_world.failure("BitBlt")) return fail(*f);
  const Rect area{origin.x, origin.y, static_cast<std::int32_t>(std::int64_t{origin.x} + section.width()),
                  static_cast<std::int32_t>(std::int64_t{origin.y} + section.height())};
  // The cast requires a section made by create_section.
  compose(area, static_cast<SimSection&>(section).mutable_pixels());
  return {};
}

void SimScreenCapture::compose(Rect area, std::uint8_t* pixels) const {
  std::memset(pixels, 0, static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(area.height()) * 4);
  const Rect screen = m_world.screen();
  fill(pixels, area, screen, m_world.desktop_color());
  // The z-order starts with the top window, so walking it backwards lets higher windows cover
  // lower ones.
  for (auto it = m_world.z_order().rbegin(); it != m_world.z_order().rend(); ++it) {
    const SimWindow& w = *m_world.window(*it);
    if (!w.visible || w.minimized) continue;
    const Rect on_screen = intersect(w.rect, screen);
    fill(pixels, area, on_screen, w.color);
    // Element 0 is the root, whose place the window's colour already fills. Pre-order paints
    // children over their parent, and clipping is to the window, not the parent.
    for (std::size_t i = 1; i < w.elements.size(); ++i) {
      const SimElement& e = w.elements[i];
      if (!e.color || !e.rect || e.offscreen) continue;
      fill(pixels, area, intersect(element_screen_rect(w, static_cast<int>(i)), on_screen), *e.color);
    }
  }
}

}  // namespace halyx::platform::sim
