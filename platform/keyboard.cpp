#include "platform/keyboard.h"

namespace formpad {

KeyStroke Keyboard::ReadKeyStroke() {
  if (pendingScanCode_) {
    // The character read already gave out this key's 0; its scan code is
    // still owed and must not be lost.
    const KeyStroke rest{0, *pendingScanCode_};
    pendingScanCode_.reset();
    return rest;
  }
  return TakeKey();
}

// The source tells whether the key was there ahead, having seen it wait or
// not: asking before the wait would cost a look at the input for every key.
KeyStroke Keyboard::TakeKey() {
  const KeyStroke key = source_.WaitForKey();
  lastKeyCameAhead_ = source_.LastKeyCameAhead();
  return key;
}

std::optional<KeyStroke> Keyboard::TypedKey() {
  if (pendingScanCode_) return ReadKeyStroke();
  return source_.TypedKey();
}

std::uint8_t Keyboard::ReadChar() {
  if (pendingScanCode_) {
    const std::uint8_t scanCode = *pendingScanCode_;
    pendingScanCode_.reset();
    return scanCode;
  }
  const KeyStroke key = TakeKey();
  if (key.character == 0) pendingScanCode_ = key.scanCode;
  return key.character;
}

}  // namespace formpad
