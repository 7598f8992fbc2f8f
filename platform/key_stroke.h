#pragma once

#include <cstdint>

namespace formpad {

// One key as the PC keyboard service delivers it: the character code (code
// page 437, 0 for keys without a character) and the scan code of the key.
struct KeyStroke {
  std::uint8_t character = 0;
  std::uint8_t scanCode = 0;

  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// Scan codes the program dispatches on. Letters keep their key's scan code
// with and without Alt, so the menus can test this value alone.
namespace scan {
inline constexpr std::uint8_t kEsc = 1;
inline constexpr std::uint8_t kDigit1 = 2;
inline constexpr std::uint8_t kDigit2 = 3;
inline constexpr std::uint8_t kDigit3 = 4;
inline constexpr std::uint8_t kBackspace = 14;
inline constexpr std::uint8_t kTab = 15;  // Shift-Tab arrives as character 0, scan code 15
inline constexpr std::uint8_t kQ = 16;
inline constexpr std::uint8_t kE = 18;
inline constexpr std::uint8_t kP = 25;
inline constexpr std::uint8_t kEnter = 28;
inline constexpr std::uint8_t kA = 30;
inline constexpr std::uint8_t kS = 31;
inline constexpr std::uint8_t kF = 33;
inline constexpr std::uint8_t kH = 35;
inline constexpr std::uint8_t kC = 46;
inline constexpr std::uint8_t kM = 50;
inline constexpr std::uint8_t kSpace = 57;
inline constexpr std::uint8_t kF1 = 59;
inline constexpr std::uint8_t kF2 = 60;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kCtrlPgDn = 118;
inline constexpr std::uint8_t kCtrlHome = 119;
inline constexpr std::uint8_t kCtrlPgUp = 132;
}  // namespace scan

}  // namespace formpad
