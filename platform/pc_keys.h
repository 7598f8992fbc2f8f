#pragma once

#include <cstdint>
#include <optional>

#include "platform/key_stroke.h"

namespace formpad {

// Keys known by what they do rather than by a character they type, as
// terminals and their keyboard protocols report them.
enum class NamedKey : std::uint8_t {
  kEsc,
  kEnter,
  kTab,
  kBackspace,
  kHome,
  kUp,
  kPgUp,
  kLeft,
  kCenter,  // the keypad's 5 without NumLock
  kRight,
  kEnd,
  kDown,
  kPgDn,
  kIns,
  kDel,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  // The numeric keypad as it types with NumLock on.
  kKeypad0,
  kKeypad1,
  kKeypad2,
  kKeypad3,
  kKeypad4,
  kKeypad5,
  kKeypad6,
  kKeypad7,
  kKeypad8,
  kKeypad9,
  kKeypadPoint,
  kKeypadPlus,
  kKeypadMinus,
  kKeypadStar,
  kKeypadSlash,
  kKeypadEquals,  // a terminal's keypad may have one; the PC's has not
  kKeypadEnter,
};

// F1 for 1, up to F12.
constexpr NamedKey FunctionKey(int number) {
  return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + number - 1);
}

constexpr NamedKey KeypadDigit(int digit) {
  return static_cast<NamedKey>(static_cast<int>(NamedKey::kKeypad0) + digit);
}

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;

  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

inline constexpr Modifiers kShift{true, false, false};
inline constexpr Modifiers kAlt{false, true, false};
inline constexpr Modifiers kCtrl{false, false, true};

// One key press as a terminal reports it, in no terminal's terms: a character
// typed or a named key, and the modifiers the terminal says were held.
struct KeyPress {
  std::optional<NamedKey> key;  // empty: a key that typed `character`
  char32_t character = 0;       // Unicode
  Modifiers modifiers;

  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

constexpr KeyPress Typed(char32_t character, Modifiers modifiers = {}) {
  return {std::nullopt, character, modifiers};
}

constexpr KeyPress Pressed(NamedKey key, Modifiers modifiers = {}) {
  return {key, 0, modifiers};
}

// The key stroke a US PC keyboard gives for the same press: the character and
// scan code as its BIOS hands them out, with the codes of their own that keys
// have with Alt, Ctrl or Shift, control codes for Ctrl and a letter, and code
// page 437 for text beyond ASCII. Nothing where the PC has no such key (Ctrl-1,
// Alt-é) or cannot show the character.
std::optional<KeyStroke> PcKeyStroke(const KeyPress& press);

}  // namespace formpad
