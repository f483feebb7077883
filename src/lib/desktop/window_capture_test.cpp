/*
 * Tests the window capture at three depths: the step arithmetic alone, the RGB rows taken from a
 * simulated desktop, and the Base64 PNG text returned by the command. The fixture tests load a
 * desktop with one window, handle 1, before they capture it, and ask the fixture afterwards
 * whether the drawing objects were released.
 */
#include "desktop/window_capture.h"

#include <png.h>

#include "common/base64.h"
#include "testing/desktop_fixture.h"

namespace halyx::desktop {
namespace {

struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  int color_type = -1, bit_depth = 0;
};

// Reads the header only, which holds the size and format, so the image is freed here instead of by
// a finished read. Bytes that are no PNG leave the size at 0 and the colour type at -1, which the
// caller's expectations then reject.
DecodedPng read_png(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  DecodedPng out;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    out.width = image.width;
    out.height = image.height;
    // 2 is the PNG colour type for RGB without alpha; grey pictures and pictures with alpha give
    // -1.
    out.color_type = (image.format & PNG_FORMAT_FLAG_COLOR) && !(image.format & PNG_FORMAT_FLAG_ALPHA) ? 2 : -1;
    png_image_free(&image);
  }
  return out;
}

class WindowCaptureTest : public testing::DesktopFixture {
 protected:
  // The rect is x, y, width, height, not two corners. The screen stays 4000 × 3000, so a negative
  // position or a larger size puts part of the window outside it.
  void window_of(std::int64_t width, std::int64_t height, std::int32_t x = 0, std::int32_t y = 0) {
    load(Json{{"screen", {{"width", 4000}, {"height", 3000}}},
              {"windows",
               Json::array({{{"hwnd", 1}, {"title", "W"}, {"rect", {x, y, width, height}}, {"color", "#336699"}}})}});
  }
};

TEST(CaptureGeometry, StepKeepsTheAspectAndTheWidthLimit) {
  struct Case {
    std::int64_t width, height;
    std::optional<std::uint64_t> max;
    std::int64_t step, out_w, out_h;
  };
  // The step rounds up and the sizes round down: 2801 ÷ 1400 gives step 3, then 2801 ÷ 3 = 933 and
  // 900 ÷ 3 = 300. At 800 × 600 with limit 1, 600 ÷ 800 would be 0 and is raised to 1.
  const Case cases[] = {
      {1400, 900, std::nullopt, 1, 1400, 900},
      {2800, 1800, std::nullopt, 2, 1400, 900},
      {2801, 900, std::nullopt, 3, 933, 300},
      {1401, 900, std::nullopt, 2, 700, 450},
      {800, 600, 1, 800, 1, 1},
      {600, 800, 1, 600, 1, 1},
      {800, 600, 0, 800, 1, 1},
      {1280, 720, 1280, 1, 1280, 720},
      {3, 1, 2, 2, 1, 1},
  };
  for (const auto& c : cases) {
    const CaptureGeometry g = capture_geometry(c.width, c.height, c.max);
    EXPECT_EQ(g.step, c.step) << c.width;
    EXPECT_EQ(g.output_width, c.out_w) << c.width;
    EXPECT_EQ(g.output_height, c.out_h) << c.width;
  }
}

TEST_F(WindowCaptureTest, ThePngHasTheOutputSize) {
  window_of(2801, 900);
  const Json text = invoke_ok(R"({"cmd":"capture_window_png","args":{"hwnd":1}})");
  expect_released();
  auto bytes = base64_decode(text.get<std::string>());
  ASSERT_TRUE(bytes);
  const DecodedPng png = read_png(*bytes);
  EXPECT_EQ(png.width, 933u);
  EXPECT_EQ(png.height, 300u);
  EXPECT_EQ(png.color_type, 2);
  EXPECT_EQ(text.get<std::string>().find('\n'), std::string::npos);
}

TEST_F(WindowCaptureTest, PixelsComeFromTheScreenAndOffScreenPartsAreBlack) {
  window_of(200, 100, -100, 0);  // the left half lies outside the virtual screen
  auto image = capture_window_rgb(platform().windowing(), platform().screen_capture(), 1, std::nullopt);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 200);
  EXPECT_EQ(image->height, 100);
  const auto pixel = [&](std::int64_t x, std::int64_t y) {
    // Rows have no padding, so pixel (150, 50) of this picture starts at byte (50 × 200 + 150) × 3
    // = 30450.
    const auto* p = image->rgb.data() + (y * image->width + x) * 3;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Column 10 lies at screen x = -90, column 150 at screen x = 50.
  EXPECT_EQ(pixel(10, 10), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(pixel(150, 50), (std::array<int, 3>{0x33, 0x66, 0x99}));
  expect_released();
}

TEST_F(WindowCaptureTest, AHugeWindowKeepsItsGeometryWithoutAHugeCopy) {
  window_of(2000000000, 1500000000, -1000000000, -700000000);
  auto image = capture_window_rgb(platform().windowing(), platform().screen_capture(), 1, 1000);
  ASSERT_TRUE(image) << image.error();
  // The step is 2000000000 ÷ 1000 = 2000000, and 1500000000 ÷ 2000000 = 750.
  EXPECT_EQ(image->width, 1000);
  EXPECT_EQ(image->height, 750);
  // A tall sliver would need an unbounded picture: refused cleanly.
  window_of(10, 2000000000);
  // A width of 10 needs no reduction, so step 1 leaves 20000000000 pixels, above the limit of
  // 67108864.
  auto tall = capture_window_rgb(platform().windowing(), platform().screen_capture(), 1, std::nullopt);
  ASSERT_FALSE(tall);
  EXPECT_EQ(tall.error(), "window 1 is too large to capture (10 × 2000000000 pixels)");
  expect_released();
}

TEST_F(WindowCaptureTest, FailuresReleaseEveryDrawingObject) {
  const std::pair<const char*, const char*> cases[] = {
      {"GetWindowRect", "GetWindowRect(1): Access is denied. (0x80070005)"},
      {"GetDC", "GetDC(screen) failed"},
      {"CreateDIBSection", "CreateDIBSection: Access is denied. (0x80070005)"},
      {"BitBlt", "BitBlt: Access is denied. (0x80070005)"},
  };
  window_of(300, 200);
  for (const auto& [call, message] : cases) {
    // The previous case's failure must go first, or it could answer in place of the call under
    // test.
    desk().clear_failures();
    desk().inject_failure(call, "Access is denied. (0x80070005)");
    EXPECT_EQ(invoke_error(R"({"cmd":"capture_window_png","args":{"hwnd":1,"maxWidth":100}})"), message);
    expect_released();
  }
  desk().clear_failures();
  ASSERT_TRUE(desk().apply_action({{"do", "set_window"}, {"hwnd", 1}, {"rect", {5, 5, 0, 10}}}));
  EXPECT_EQ(invoke_error(R"({"cmd":"capture_window_png","args":{"hwnd":1}})"), "window 1 has an empty rect");
}

}  // namespace
}  // namespace halyx::desktop
