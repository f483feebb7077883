#pragma once
// The main window's default icon, fixed at build time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace halyx {

inline constexpr int k_window_icon_size = 32;
inline constexpr std::size_t k_window_icon_bytes = k_window_icon_size * k_window_icon_size * 4;

// 32 x 32 straight (not premultiplied) RGBA, 4,096 bytes; safe from any thread.
std::span<const std::uint8_t, k_window_icon_bytes> window_icon_rgba();

}  // namespace halyx
