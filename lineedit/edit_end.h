#pragma once

#include <cstdint>

#include "platform/us_keyboard.h"

namespace formpad {

// What ended an edit: Esc, Enter, or an extended key the line editor leaves
// to the form editor, which moves or starts a command on it.
struct EditEnd {
  enum class Kind : std::uint8_t { kEsc, kEnter, kExtendedKey };

  Kind kind = Kind::kEsc;
  std::uint8_t scanCode = 0;  // the extended key's; 0 for Esc and Enter

  static constexpr EditEnd Esc() { return {Kind::kEsc, 0}; }
  static constexpr EditEnd Enter() { return {Kind::kEnter, 0}; }
  // Extended keys with scan code 0 or 1 (Alt-Esc has Esc's scan code 1) end
  // as Esc and Enter do: the end of an edit was once reported as one number,
  // 0 for Esc, 1 for Enter and otherwise the scan code, and the editor's
  // moves are kept to what that number said.
  static constexpr EditEnd ExtendedKey(std::uint8_t scanCode) {
    if (scanCode == scan::kNoKey) return Esc();
    if (scanCode == scan::kEsc) return Enter();
    return {Kind::kExtendedKey, scanCode};
  }

  friend bool operator==(const EditEnd&, const EditEnd&) = default;
};

}  // namespace formpad
