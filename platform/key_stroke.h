#pragma once

#include <cstdint>

// The scan codes a key stroke carries have their names there.
#include "platform/us_keyboard.h"

namespace formpad {

// One key as the PC keyboard service delivers it: the character code (code
// page 437, 0 for keys without a character) and the scan code of the key.
struct KeyStroke {
  std::uint8_t character = 0;
  std::uint8_t scanCode = 0;

  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

}  // namespace formpad
