#pragma once

#include <array>
#include <cstdint>

namespace formpad {

// The three fixed bands of the screen. Everything is drawn by selecting one
// as the console window and writing with window-relative positions.
enum class ScreenRegion : std::uint8_t { kTitle = 1, kData = 2, kStatus = 3 };

struct RegionRect {
  int left;
  int top;
  int right;
  int bottom;
};

inline constexpr std::array<RegionRect, 3> kRegionTable{{
    {1, 1, 80, 4},    // title box
    {1, 5, 80, 22},   // data screen, help page, paper-thickness help
    {1, 23, 80, 24},  // command line, menus, prompts, messages
}};

constexpr const RegionRect& RegionOf(ScreenRegion region) {
  return kRegionTable[static_cast<std::size_t>(region) - 1];
}

}  // namespace formpad
