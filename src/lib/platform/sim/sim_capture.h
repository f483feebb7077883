#pragma once
// Screen copies of the simulated world: the desktop colour, then every shown window bottom to top
// with its element fills; black outside the virtual screen. Every drawing object it hands out
// counts itself live while it exists. Main thread only.

#include "platform/screen_capture.h"
#include "platform/sim/sim_world.h"

namespace halyx::platform::sim {

class SimScreenCapture final : public ScreenCapture {
 public:
  explicit SimScreenCapture(SimWorld& world) : m_world(world) {}

  Rect virtual_screen() override { return m_world.screen(); }
  std::unique_ptr<ScreenContext> screen_context() override;
  Result<std::unique_ptr<ScreenSection>> create_section(const ScreenContext& screen, std::int32_t width,
                                                        std::int32_t height) override;
  Result<void> copy_screen(const ScreenContext& screen, ScreenSection& section, Point origin) override;

  int live_drawing_objects() const { return m_live_drawing_objects; }

 private:
  friend class SimDrawingObject;
  void compose(Rect area, std::uint8_t* pixels) const;

  SimWorld& m_world;
  int m_live_drawing_objects = 0;
};

}  // namespace halyx::platform::sim
