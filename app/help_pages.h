#pragma once

#include <array>
#include <span>
#include <string_view>

#include "platform/cp437.h"

namespace formpad {

// The four help pages, drawn with the glyphs the screen shows.
struct HelpPage {
  std::string_view name;
  std::span<const Cp437Line> body;
  Cp437Line footer;
};

inline constexpr int kHelpPageCount = 4;

const HelpPage& HelpPageAt(int page);

// Page 3 writes its arrow keys ahead of its listed lines.
inline constexpr Cp437Line kArrowKeysLine = DrawnLine(u8"↑ ↓ ◄─ ─► ◄─┘");
inline constexpr Cp437Line kWordRightKeyLine = DrawnLine(u8"^─►");
inline constexpr Cp437Line kWordLeftKeyLine = DrawnLine(u8"^◄─");
inline constexpr std::string_view kArrowKeys = kArrowKeysLine.Text();
inline constexpr std::string_view kWordRightKey = kWordRightKeyLine.Text();
inline constexpr std::string_view kWordLeftKey = kWordLeftKeyLine.Text();

}  // namespace formpad
