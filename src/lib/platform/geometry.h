#pragma once
// Screen geometry shared by the platform interfaces: pixels, Windows RECT semantics (right and
// bottom exclusive).

#include <cstdint>

namespace halyx::platform {

// The numeric value of a window handle (HWND).
using WindowHandle = std::int64_t;

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int64_t width() const { return std::int64_t{right} - left; }
  std::int64_t height() const { return std::int64_t{bottom} - top; }
  bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const Rect&) const = default;
};

}  // namespace halyx::platform
