#pragma once

#include <cstdint>
#include <optional>

#include "platform/key_stroke.h"

namespace formpad {

// Where keys come from: a terminal, or a test's script. WaitForKey blocks
// until a key is there; a source that can deliver no more keys ends the run
// itself (through the exit chain, or with an exception of its own in tests).
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual KeyStroke WaitForKey() = 0;
  // For a wait that is not for a key (a print job that holds the program
  // up): a key already typed, or nothing, without waiting for one to come.
  // A source may take a moment to tell a key from the start of a longer one
  // (a terminal gives a lone ESC its Esc delay), never longer. Running out
  // of keys is nothing here; the next WaitForKey acts on it.
  virtual std::optional<KeyStroke> TypedKey() = 0;
  // More input has come already, read or not, so the next key is there
  // without a wait: the keys were typed ahead or pasted, not one by one.
  virtual bool MoreInputWaiting() = 0;
  // The key WaitForKey handed out last was there before it was asked for
  // (it came with the ones before it, as from a paste), as the source saw
  // it while it waited, at no cost of its own.
  virtual bool LastKeyCameAhead() const = 0;
};

// The keyboard buffer with its two reads: the BIOS read of a whole key, and the
// console's character read, which hands out a key without a character as 0 and
// then, on the next call, its scan code. Both take from the one source, so a
// key is never lost or seen twice.
class Keyboard {
 public:
  explicit Keyboard(KeySource& source) : source_(source) {}

  KeyStroke ReadKeyStroke();
  std::uint8_t ReadChar();
  // A key already typed, or nothing (KeySource::TypedKey); a scan code the
  // character read owes comes first, as in ReadKeyStroke.
  std::optional<KeyStroke> TypedKey();
  // The character read gave out a key's 0 and owes its scan code: the next
  // read hands that out without waiting for a key.
  bool OwesScanCode() const { return pendingScanCode_.has_value(); }
  // The next key is there already (KeySource::MoreInputWaiting).
  bool KeyWaiting() { return OwesScanCode() || source_.MoreInputWaiting(); }
  // The last key read was there already when it was asked for: it came with
  // the ones before it, as from a paste, and not typed on its own.
  bool LastKeyCameAhead() const { return lastKeyCameAhead_; }

 private:
  KeyStroke TakeKey();

  KeySource& source_;
  std::optional<std::uint8_t> pendingScanCode_;
  bool lastKeyCameAhead_ = false;
};

}  // namespace formpad
