#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/key_stroke.h"
#include "platform/pc_keys.h"

namespace formpad::terminal {

// A key string the terminal's own description gives, and the key it stands
// for. Only strings that start with ESC are of use here: a lone control byte
// keeps its usual meaning.
struct LearnedKey {
  std::string sequence;
  KeyPress press;

  friend bool operator==(const LearnedKey&, const LearnedKey&) = default;
};
using LearnedKeys = std::vector<LearnedKey>;

// Turns the bytes a terminal sends into the key strokes a PC keyboard gives
// for the same keys. It never touches a file descriptor: the reader feeds it
// bytes as they arrive and takes keys out. A lone ESC, or a sequence cut
// short, is held back until more bytes come or the reader's Esc delay runs
// out and it calls ExpirePending(). The bytes are read here into key presses
// in no terminal's terms; PcKeyStroke (platform/pc_keys.h) gives them the
// PC's characters and scan codes.
//
// It understands xterm and its kin (normal and application cursor/keypad
// mode, modifier parameters, CSI u and modifyOtherKeys), tmux and screen, the
// Linux console and rxvt, with CSI and SS3 in their 8-bit C1 forms too.
// Sequences it does not know are swallowed whole, and a sequence that grows
// past a few dozen bytes is dropped, so garbage on the line can neither type
// stray keys nor make it hold an unbounded buffer. Control strings that
// begin as a terminal's answers to queries do (DCS with a parameter or
// private byte, OSC with a number, APC with G) are dropped whole, up to
// 4 KiB each, and so is the tail of one dropped unfinished; one that begins
// any other way is the keys it is (ESC P p: Alt-Shift-P, then p). Other C1
// controls are dropped.
//
// It may also be given the key strings the terminal's terminfo entry names,
// for terminals that send what the built-in reading does not know. Those are
// matched first, so the entry wins where the two disagree; the same Esc delay
// holds, and a held prefix of one waits for the rest like any other sequence.
// How long a held answer of a terminal is waited for, at least: as long as
// tmux waits while a reply may still be coming.
inline constexpr std::chrono::milliseconds kReplyWait{500};

class KeyDecoder {
 public:
  // The tail of an over-long sequence or control string still arriving,
  // which is being dropped.
  // kTail and kOscTail: a terminal's answer was dropped unfinished, and what
  // next comes up to an ST (with no key sequence before it) is its tail.
  // kStTail and kOscStTail: the same, where the last byte dropped was the
  // ESC that starts an ST, so a backslash next ends the tail.
  enum class Discard : std::uint8_t {
    kNone,
    kSequence,
    kString,
    kOscString,
    kTail,
    kOscTail,
    kStTail,
    kOscStTail
  };

  // utf8: the terminal sends UTF-8; otherwise bytes 0x80-0xFF are Latin-1.
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}
  // Strings that do not start with ESC, or are too long to be a key, are
  // left out: they could not be told from typed text or line noise.
  KeyDecoder(bool utf8, LearnedKeys learned);

  void Feed(std::string_view bytes);
  std::optional<KeyStroke> Next();
  // Bytes are held that may still grow into a longer sequence.
  bool HasPending() const;
  // What is held begins as a terminal's answer to a query does (DCS with a
  // parameter or private byte, OSC with a number, APC with G) and has not
  // ended: one a slow or lossy link cut in two is still arriving, and is to
  // be waited for kReplyWait at least, not only the Esc delay, so that its
  // tail is not typed as keys.
  bool HoldsReply() const;
  // Keys are decoded and not yet taken (some may be keys the PC lacks).
  bool HasPresses() const { return !presses_.empty(); }
  // Whether text was typed since the last call that no key of the PC gives
  // (€, an emoji, a glyph the code page draws at a control code), which the
  // reader refuses with the bell: typed text is never dropped unheard.
  bool TakeRefusedText() { return std::exchange(refusedText_, false); }
  // No more bytes came in time: take what is held as typed (ESC alone is Esc).
  void ExpirePending();

 private:
  void Decode(bool expire);

  bool utf8_;
  LearnedKeys learned_;
  std::string buffer_;
  std::deque<KeyPress> presses_;
  Discard discard_ = Discard::kNone;
  bool refusedText_ = false;
};

}  // namespace formpad::terminal
