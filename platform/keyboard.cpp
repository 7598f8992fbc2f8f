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

KeyStroke Keyboard::TakeKey() {
  lastKeyCameAhead_ = source_.MoreInputWaiting();
  return source_.WaitForKey();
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
