#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The US PC keyboard as its BIOS reports it: the key each character is on, and
// the scan code of every key the program, its terminal and its tests know,
// with the codes of their own that many keys give with Shift, Ctrl or Alt.
// Scan codes are written as numbers here and nowhere else.

namespace formpad {

// Keys that type characters lie in rows of consecutive scan codes. A key types
// its `plain` character alone and its `shifted` one with Shift (or Caps Lock,
// for letters).
struct KeyRow {
  std::uint8_t firstScanCode;
  std::string_view plain;
  std::string_view shifted;
};

inline constexpr KeyRow kDigitRow = {2, "1234567890-=", "!@#$%^&*()_+"};
inline constexpr std::array<KeyRow, 5> kUsKeyRows = {{
    kDigitRow,
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {57, " ", " "},  // the space bar
}};

// The key that types a character, alone or shifted. Every printable ASCII
// character has one; for any other character, scanCode is 0.
struct CharacterKey {
  std::uint8_t scanCode = 0;
  char plain = 0;
  char shifted = 0;
};

// Looked up for every key typed, so built once from the rows.
inline constexpr std::array<CharacterKey, 128> kAsciiKeys = [] {
  std::array<CharacterKey, 128> keys{};
  for (const KeyRow& row : kUsKeyRows) {
    for (std::size_t at = 0; at < row.plain.size(); ++at) {
      const CharacterKey key = {static_cast<std::uint8_t>(row.firstScanCode + at), row.plain[at],
                                row.shifted[at]};
      keys[static_cast<unsigned char>(row.plain[at])] = key;
      keys[static_cast<unsigned char>(row.shifted[at])] = key;
    }
  }
  return keys;
}();

constexpr CharacterKey KeyFor(char character) {
  const auto code = static_cast<unsigned char>(character);
  return code < kAsciiKeys.size() ? kAsciiKeys[code] : CharacterKey{};
}

constexpr std::uint8_t ScanCodeOf(char character) {
  return KeyFor(character).scanCode;
}

namespace scan {

// Text that no key types (code page 437 beyond ASCII, which a PC user enters
// with Alt and the keypad's digits) comes with this scan code.
inline constexpr std::uint8_t kNoKey = 0;

inline constexpr std::uint8_t kEsc = 1;
inline constexpr std::uint8_t kBackspace = 14;
inline constexpr std::uint8_t kTab = 15;  // Shift-Tab arrives as character 0, scan code 15
inline constexpr std::uint8_t kEnter = 28;
inline constexpr std::uint8_t kSpace = ScanCodeOf(' ');

// Letters keep their key's scan code with and without Alt, so the menus can
// test this value alone.
inline constexpr std::uint8_t kA = ScanCodeOf('a');
inline constexpr std::uint8_t kB = ScanCodeOf('b');
inline constexpr std::uint8_t kC = ScanCodeOf('c');
inline constexpr std::uint8_t kD = ScanCodeOf('d');
inline constexpr std::uint8_t kE = ScanCodeOf('e');
inline constexpr std::uint8_t kF = ScanCodeOf('f');
inline constexpr std::uint8_t kG = ScanCodeOf('g');
inline constexpr std::uint8_t kH = ScanCodeOf('h');
inline constexpr std::uint8_t kI = ScanCodeOf('i');
inline constexpr std::uint8_t kJ = ScanCodeOf('j');
inline constexpr std::uint8_t kK = ScanCodeOf('k');
inline constexpr std::uint8_t kL = ScanCodeOf('l');
inline constexpr std::uint8_t kM = ScanCodeOf('m');
inline constexpr std::uint8_t kN = ScanCodeOf('n');
inline constexpr std::uint8_t kO = ScanCodeOf('o');
inline constexpr std::uint8_t kP = ScanCodeOf('p');
inline constexpr std::uint8_t kQ = ScanCodeOf('q');
inline constexpr std::uint8_t kR = ScanCodeOf('r');
inline constexpr std::uint8_t kS = ScanCodeOf('s');
inline constexpr std::uint8_t kT = ScanCodeOf('t');
inline constexpr std::uint8_t kU = ScanCodeOf('u');
inline constexpr std::uint8_t kV = ScanCodeOf('v');
inline constexpr std::uint8_t kW = ScanCodeOf('w');
inline constexpr std::uint8_t kX = ScanCodeOf('x');
inline constexpr std::uint8_t kY = ScanCodeOf('y');
inline constexpr std::uint8_t kZ = ScanCodeOf('z');

// The digit row's keys. The keypad's digits are other keys (see below).
inline constexpr std::uint8_t kDigit1 = ScanCodeOf('1');
inline constexpr std::uint8_t kDigit2 = ScanCodeOf('2');
inline constexpr std::uint8_t kDigit3 = ScanCodeOf('3');
inline constexpr std::uint8_t kDigit4 = ScanCodeOf('4');
inline constexpr std::uint8_t kDigit5 = ScanCodeOf('5');
inline constexpr std::uint8_t kDigit6 = ScanCodeOf('6');
inline constexpr std::uint8_t kDigit7 = ScanCodeOf('7');
inline constexpr std::uint8_t kDigit8 = ScanCodeOf('8');
inline constexpr std::uint8_t kDigit9 = ScanCodeOf('9');
inline constexpr std::uint8_t kDigit0 = ScanCodeOf('0');

// Alt with a key of the digit row gives a code of its own instead of the key's.
inline constexpr std::uint8_t kAlt1 = 120;
inline constexpr std::uint8_t kAlt2 = 121;
inline constexpr std::uint8_t kAlt3 = 122;
inline constexpr std::uint8_t kAlt4 = 123;
inline constexpr std::uint8_t kAlt5 = 124;
inline constexpr std::uint8_t kAlt6 = 125;
inline constexpr std::uint8_t kAlt7 = 126;
inline constexpr std::uint8_t kAlt8 = 127;
inline constexpr std::uint8_t kAlt9 = 128;
inline constexpr std::uint8_t kAlt0 = 129;
inline constexpr std::uint8_t kAltMinus = 130;
inline constexpr std::uint8_t kAltEquals = 131;
// In the digit row's order.
inline constexpr std::array<std::uint8_t, 12> kAltDigitRow = {
    kAlt1, kAlt2, kAlt3, kAlt4, kAlt5, kAlt6, kAlt7, kAlt8, kAlt9, kAlt0, kAltMinus, kAltEquals};

// The cursor and editing keys, which are also the keypad's without NumLock.
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kCenter = 76;  // the keypad's 5
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;

// The same keys with Ctrl, and Tab with Ctrl and with Alt.
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kCtrlPgDn = 118;
inline constexpr std::uint8_t kCtrlHome = 119;
inline constexpr std::uint8_t kCtrlPgUp = 132;
inline constexpr std::uint8_t kCtrlUp = 141;
inline constexpr std::uint8_t kCtrlCenter = 143;
inline constexpr std::uint8_t kCtrlDown = 145;
inline constexpr std::uint8_t kCtrlIns = 146;
inline constexpr std::uint8_t kCtrlDel = 147;
inline constexpr std::uint8_t kCtrlTab = 148;
inline constexpr std::uint8_t kAltTab = 165;

// The keypad with NumLock on: its digits are the cursor keys above, its point
// is Del, and its slash reports the main keyboard's slash.
inline constexpr std::array<std::uint8_t, 10> kKeypadDigits = {
    kIns, kEnd, kDown, kPgDn, kLeft, kCenter, kRight, kHome, kUp, kPgUp};
inline constexpr std::uint8_t kKeypadStar = 55;
inline constexpr std::uint8_t kKeypadMinus = 74;
inline constexpr std::uint8_t kKeypadPlus = 78;

// A function key alone and with Shift, Ctrl or Alt.
struct FunctionKeyCodes {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};
// F1 to F12. F11 and F12 came with a later keyboard and lie apart from the rest.
inline constexpr std::array<FunctionKeyCodes, 12> kFunctionKeys = {{
    {59, 84, 94, 104},
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},
    {67, 92, 102, 112},
    {68, 93, 103, 113},
    {133, 135, 137, 139},
    {134, 136, 138, 140},
}};
inline constexpr std::uint8_t kF1 = kFunctionKeys[0].plain;
inline constexpr std::uint8_t kF2 = kFunctionKeys[1].plain;

}  // namespace scan
}  // namespace formpad
