#pragma once

#include <cstdint>

namespace formpad {

// What ended an edit: Esc, Enter, or an extended key the line editor leaves
// to the form editor, which moves or starts a command on it.
struct EditEnd {
  enum class Kind : std::uint8_t { kEsc, kEnter, kExtendedKey };

  Kind kind = Kind::kEsc;
  std::uint8_t scanCode = 0;  // the extended key's; 0 for Esc and Enter

  static constexpr EditEnd Esc() { return {Kind::kEsc, 0}; }
  static constexpr EditEnd Enter() { return {Kind::kEnter, 0}; }
  // The ending used to be told as one number, 0 for Esc, 1 for Enter and
  // otherwise the scan code, so an extended key with scan code 0 ends as Esc
  // does and one with scan code 1 (Alt-Esc) as Enter does. The editor's moves
  // have always followed that number.
  static constexpr EditEnd ExtendedKey(std::uint8_t scanCode) {
    if (scanCode == 0) return Esc();
    if (scanCode == 1) return Enter();
    return {Kind::kExtendedKey, scanCode};
  }

  friend bool operator==(const EditEnd&, const EditEnd&) = default;
};

}  // namespace formpad
