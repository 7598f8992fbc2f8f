#pragma once

#include <array>
#include <span>
#include <string_view>

namespace formpad {

// The four help pages. Arrows are the code page 437 glyphs 24 (up), 25
// (down), 17 (left) and 16 (right); the frames are the single-line box
// characters 218, 196, 191 and 217; guillemets are 174 and 175.
struct HelpPage {
  std::string_view name;
  std::span<const std::string_view> body;
  std::string_view footer;
};

inline constexpr int kHelpPageCount = 4;

const HelpPage& HelpPageAt(int page);

// Page 3 writes its arrow keys ahead of its listed lines.
inline constexpr std::string_view kArrowKeys = "\x18 \x19 \x11\xC4 \xC4\x10 \x11\xC4\xD9";
inline constexpr std::string_view kWordRightKey = "^\xC4\x10";
inline constexpr std::string_view kWordLeftKey = "^\x11\xC4";

}  // namespace formpad
