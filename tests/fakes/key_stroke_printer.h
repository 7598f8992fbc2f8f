#pragma once

#include <ostream>

#include "platform/key_stroke.h"

namespace formpad {

// Failures show keys as {character, scan code}; GoogleTest finds this beside
// KeyStroke and would otherwise print its bytes.
inline void PrintTo(const KeyStroke& key, std::ostream* os) {
  *os << '{' << int{key.character} << ',' << int{key.scanCode} << '}';
}

}  // namespace formpad
