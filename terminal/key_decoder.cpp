#include "terminal/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/cp437.h"
#include "terminal/key_sequences.h"

namespace formpad::terminal {
namespace {

using Byte = std::uint8_t;
using Discard = KeyDecoder::Discard;

constexpr Byte kEscByte = 0x1B;
// Longer than any key or mouse report a terminal sends: a sequence that gets
// this long without ending is line noise and is dropped.
constexpr std::size_t kMaxSequence = 48;
// Longer than any answer a terminal gives to a query of the program's kind.
constexpr std::size_t kMaxControlString = 4096;
constexpr KeyPress kEsc = Pressed(NamedKey::kEsc);

Byte At(std::string_view bytes, std::size_t index) {
  return static_cast<Byte>(bytes[index]);
}
constexpr bool IsPrintable(Byte b) {
  return b >= 0x20 && b <= 0x7E;
}
constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A control byte as the terminal sends it for a key. Enter, Tab and Backspace
// send the same bytes as Ctrl-M, Ctrl-I and Ctrl-H, and the keys are far more
// likely; any other byte is Ctrl and the key of its caret notation (^A for 1,
// ^@ for 0, ^_ for 31).
KeyPress ControlByte(Byte b) {
  switch (b) {
    case '\b':
    case 0x7F:
      return Pressed(NamedKey::kBackspace);
    case '\t':
      return Pressed(NamedKey::kTab);
    case '\r':
      return Pressed(NamedKey::kEnter);
    default:
      return Typed(static_cast<char32_t>(b + 0x40), kCtrl);
  }
}

// ---------------------------------------------------------------------------
// Decoding steps. Each looks at the held bytes from the start of one key and
// returns how many bytes it used up, or none if the key may not be complete
// yet, and the key they were, if any.

struct Step {
  std::size_t used = 0;  // 0: wait for more bytes
  // What is left of an over-long sequence or string still arriving.
  Discard discard = Discard::kNone;
  // The key the bytes were, if they were one.
  std::optional<KeyPress> press = std::nullopt;
};

// The key that used bytes.
Step Key(std::size_t used, KeyPress press) {
  return {.used = used, .press = press};
}

// How a sequence starts: ESC and a byte, or that byte's 8-bit C1 form (0x9B
// for ESC [), alone or as UTF-8. `kind` is the byte after ESC either way.
struct Intro {
  std::size_t length;
  Byte kind;
  bool esc;
};

// A sequence cut short. When time is up, ESC [ or ESC O alone was Alt with
// that key; anything longer was Esc, and the bytes after it were typed. A C1
// introducer is no key: it goes, and what followed it is typed.
Step Unfinished(std::string_view bytes, Intro intro, bool expire) {
  if (!expire) return {};
  if (!intro.esc) return {intro.length};
  if (bytes.size() == 2) {
    return Key(2, Typed(intro.kind, kAlt));
  }
  return Key(1, kEsc);
}

// A sequence broken by a byte that cannot be part of it: drop what came
// before, and let the odd byte start anew.
Step Broken(Intro intro, std::size_t end) {
  if (end > intro.length || !intro.esc) return {end};
  return Key(2, Typed(intro.kind, kAlt));
}

// rxvt ends its Shift-modified keys with '$' (ESC [ 7 $), which is otherwise
// an intermediate byte; there it follows nothing but a key number.
bool IsRxvtShiftFinal(std::string_view bytes, std::size_t start, std::size_t end) {
  if (bytes[end] != '$' || end == start) return false;
  const std::string_view number = bytes.substr(start, end - start);
  return std::all_of(number.begin(), number.end(), IsDigit);
}

// The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
Step DecodeLinuxFunctionKey(std::string_view bytes, Intro intro, bool expire) {
  const std::size_t at = intro.length + 1;
  if (bytes.size() <= at) return Unfinished(bytes, intro, expire);
  const Byte final = At(bytes, at);
  const std::size_t used = IsPrintable(final) ? at + 1 : at;
  if (final >= 'A' && final <= 'E') return Key(used, Pressed(FunctionKey(final - 'A' + 1)));
  return {used};
}

// The oldest mouse report: ESC [ M and three raw bytes, any values at all.
Step SkipX10Mouse(std::string_view bytes, Intro intro, bool expire) {
  const std::size_t length = intro.length + 4;
  if (bytes.size() >= length) return {length};
  return Unfinished(bytes, intro, expire);
}

Step DecodeCsi(std::string_view bytes, Intro intro, bool expire) {
  const std::size_t start = intro.length;
  if (bytes.size() > start && bytes[start] == '[') {
    return DecodeLinuxFunctionKey(bytes, intro, expire);
  }
  std::size_t end = start;
  for (; end < bytes.size(); ++end) {
    const Byte b = At(bytes, end);
    if (b < 0x20 || b > 0x3F || IsRxvtShiftFinal(bytes, start, end)) break;
    if (end + 1 == kMaxSequence) return {kMaxSequence, Discard::kSequence};
  }
  if (end == bytes.size()) return Unfinished(bytes, intro, expire);
  const Byte final = At(bytes, end);
  if ((final < 0x40 || final > 0x7E) && final != '$') return Broken(intro, end);
  if (final == 'M' && end == start) return SkipX10Mouse(bytes, intro, expire);
  return {.used = end + 1,
          .press = CsiKeyPress(bytes.substr(start, end - start), static_cast<char>(final))};
}

Step DecodeSs3(std::string_view bytes, Intro intro, bool expire) {
  const std::size_t start = intro.length;
  std::size_t end = start;
  for (; end < bytes.size(); ++end) {
    if (!IsDigit(bytes[end]) && bytes[end] != ';') break;
    if (end + 1 == kMaxSequence) return {kMaxSequence, Discard::kSequence};
  }
  if (end == bytes.size()) return Unfinished(bytes, intro, expire);
  const Byte final = At(bytes, end);
  if (final < 0x40 || final > 0x7E) return Broken(intro, end);
  return {.used = end + 1,
          .press = Ss3KeyPress(bytes.substr(start, end - start), static_cast<char>(final))};
}

// ---------------------------------------------------------------------------
// Control strings: DCS, OSC, APC, PM and SOS. Terminals send them as answers
// to queries (XTGETTCAP, XTVERSION, colours, kitty's graphics), multiplexers
// pass them on, and pastes carry them; none is a key. Each runs to its ST
// (ESC \, or its C1 form), an OSC also to BEL, and is dropped whole.

constexpr bool IsStringKind(Byte kind) {
  return kind == 'P' || kind == ']' || kind == '_' || kind == '^' || kind == 'X';
}

struct StringScan {
  enum class End { kTerminated, kBroken, kOpen } end;
  // Terminated: the bytes up to and including ST. Broken: those before the
  // ESC that broke it off, which starts anew. Open: those that may go now
  // (all but a last byte that may start ST).
  std::size_t used;
};

// CAN and SUB end a string too, as they do on a terminal.
constexpr bool CancelsString(Byte b) {
  return b == 0x18 || b == 0x1A;
}

// In UTF-8 a string's text is passed over character by character, so that
// the continuation bytes of its characters (✜ is E2 9C 9C) end nothing; a
// raw ST byte outside any character ends it, as a raw DCS byte starts one.
StringScan ScanString(std::string_view bytes, std::size_t from, bool osc, bool utf8) {
  using End = StringScan::End;
  for (std::size_t at = from; at < bytes.size(); ++at) {
    const Byte b = At(bytes, at);
    if (b == 0x07 && osc) return {End::kTerminated, at + 1};
    if (CancelsString(b)) return {End::kTerminated, at + 1};
    if (utf8 && b >= 0x80 && b != 0xC2) {
      const Utf8Step step = DecodeUtf8At(bytes, at);
      if (step.kind == Utf8Kind::kCharacter) {
        at += step.length - 1;
        continue;
      }
      if (step.kind == Utf8Kind::kIncomplete) return {End::kOpen, at};
    }
    if (b == 0x9C) return {End::kTerminated, at + 1};
    if (b == kEscByte || (b == 0xC2 && utf8)) {
      if (at + 1 == bytes.size()) return {End::kOpen, at};
      const Byte next = At(bytes, at + 1);
      if (b == kEscByte && next == '\\') return {End::kTerminated, at + 2};
      if (b == 0xC2 && next == 0x9C) return {End::kTerminated, at + 2};
      if (b == kEscByte) return {End::kBroken, at};
    }
  }
  return {End::kOpen, bytes.size()};
}

// How a terminal's answer to a query begins, after its introducer: DCS with
// a parameter or private byte (XTGETTCAP's "1+r", XTVERSION's ">|", DECRQSS's
// "1$r"), OSC with its number, APC with kitty's G.
constexpr bool BeginsLikeAReply(Byte kind, Byte first) {
  switch (kind) {
    case 'P':
      return first >= 0x30 && first <= 0x3F;
    case ']':
      return first >= '0' && first <= '9';
    case '_':
      return first == 'G';
    default:
      return false;
  }
}

// ESC P with nothing after it by the end of the Esc delay is Alt-P (and ESC ]
// Alt-], and so on), as an ESC and a key is elsewhere. Only what begins as
// a terminal's answer makes it a string: anything else after it is keys
// typed together with it (Alt-Shift-P, then p), and a C1 introducer is no
// key at all. A string that stops arriving, or grows past any answer a
// terminal gives, is dropped like an over-long sequence, and what next
// comes up to an ST is taken for its tail.
Step DecodeControlString(std::string_view bytes, Intro intro, bool utf8, bool expire) {
  using End = StringScan::End;
  const bool osc = intro.kind == ']';
  if (bytes.size() == intro.length) return Unfinished(bytes, intro, expire);
  if (!BeginsLikeAReply(intro.kind, At(bytes, intro.length))) {
    if (intro.esc) return Key(intro.length, Typed(intro.kind, kAlt));
    return {intro.length};
  }
  const StringScan scan = ScanString(bytes.substr(0, kMaxControlString), intro.length, osc, utf8);
  if (scan.end == End::kTerminated) return {scan.used};
  if (scan.end == End::kBroken) return Broken(intro, scan.used);
  if (expire && At(bytes, bytes.size() - 1) == kEscByte) {
    return {bytes.size(), osc ? Discard::kOscStTail : Discard::kStTail};
  }
  if (expire) return {bytes.size(), osc ? Discard::kOscTail : Discard::kTail};
  if (bytes.size() < kMaxControlString) return {};
  return {std::max(scan.used, intro.length), osc ? Discard::kOscString : Discard::kString};
}

// A sequence or string after its introducer. A C1 control that starts
// neither (NEL, SS2, a stray ST …) is dropped: it is no key and no text.
Step DecodeIntroduced(std::string_view bytes, Intro intro, bool utf8, bool expire) {
  if (intro.kind == '[') return DecodeCsi(bytes, intro, expire);
  if (intro.kind == 'O') return DecodeSs3(bytes, intro, expire);
  if (IsStringKind(intro.kind)) return DecodeControlString(bytes, intro, utf8, expire);
  return {intro.length};
}

// The C1 control that starts the bytes: one byte 0x80-0x9F, or U+0080-U+009F
// in UTF-8. In UTF-8 a lone byte there can be no text either, so it counts.
std::optional<Intro> C1Intro(std::string_view bytes, bool utf8) {
  const Byte first = At(bytes, 0);
  if (first >= 0x80 && first <= 0x9F) return Intro{1, static_cast<Byte>(first - 0x40), false};
  if (utf8 && first == 0xC2 && bytes.size() > 1) {
    const Byte second = At(bytes, 1);
    if (second >= 0x80 && second <= 0x9F) {
      return Intro{2, static_cast<Byte>(second - 0x40), false};
    }
  }
  return std::nullopt;
}

Step DecodeEscape(std::string_view bytes, bool utf8, bool expire) {
  if (bytes.size() == 1) {
    if (!expire) return {};
    return Key(1, kEsc);
  }
  const Byte next = At(bytes, 1);
  if (next == '[' || next == 'O' || IsStringKind(next)) {
    return DecodeIntroduced(bytes, Intro{2, next, true}, utf8, expire);
  }
  if (IsPrintable(next)) {
    return Key(2, Typed(next, kAlt));
  }
  // The Linux console's Shift-Tab (its terminfo's kcbt), and what Alt-Tab
  // sends where Alt is ESC: both mean Shift-Tab here, the nearest PC key.
  if (next == '\t') {
    return Key(2, Pressed(NamedKey::kTab, kShift));
  }
  // Another ESC, a control byte or a non-ASCII character: Esc was a key of
  // its own, and so is what follows.
  return Key(1, kEsc);
}

// A character beyond ASCII, by the one strict UTF-8 step the program has
// (platform/cp437.h). Bytes that start no character are dropped; one cut
// short is held until more come, and dropped when time is up.
Step DecodeUtf8(std::string_view bytes, bool expire) {
  const Utf8Step step = DecodeUtf8At(bytes, 0);
  if (step.kind == Utf8Kind::kIncomplete) return expire ? Step{step.length} : Step{};
  if (step.character) return Key(step.length, Typed(*step.character));
  return {step.length};
}

// The terminal's own key strings, tried before the reading above. Where a
// string and that reading take the same bytes for different keys, the string
// wins: it is the terminal's own description of what it sends, the reading
// above only what terminals commonly send. Of two strings that match, the
// longer is the key, and bytes that may still grow into one are held until
// time is up. Nothing when no string matches: the reading above has its turn.
std::optional<Step> DecodeLearned(const LearnedKeys& learned, std::string_view bytes, bool expire) {
  const LearnedKey* longest = nullptr;
  for (const LearnedKey& key : learned) {
    if (bytes.starts_with(key.sequence)) {
      if (longest == nullptr || key.sequence.size() > longest->sequence.size()) longest = &key;
    } else if (!expire && std::string_view(key.sequence).starts_with(bytes)) {
      return Step{};
    }
  }
  if (longest == nullptr) return std::nullopt;
  return Key(longest->sequence.size(), longest->press);
}

// The first of a UTF-8 character's two bytes. With a second in the C1 range
// the two are that character: no terminal sends a Latin-1 letter and a C1
// control together.
constexpr bool IsUtf8Lead(Byte b) {
  return b >= 0xC2 && b <= 0xDF;
}

constexpr bool IsC1(Byte b) {
  return b >= 0x80 && b <= 0x9F;
}

Step DecodeStep(std::string_view bytes, const LearnedKeys& learned, bool utf8, bool expire) {
  const Byte first = At(bytes, 0);
  if (first == kEscByte) {
    if (const auto step = DecodeLearned(learned, bytes, expire)) return *step;
    return DecodeEscape(bytes, utf8, expire);
  }
  if (!utf8 && IsUtf8Lead(first)) {
    // A UTF-8 terminal in a locale that says otherwise (LANG=C): Ð is C3 90,
    // and its 90 is no DCS. The lead waits a moment for its second byte.
    if (bytes.size() == 1 && !expire) return {};
    if (bytes.size() > 1 && IsC1(At(bytes, 1))) {
      return Key(2, Typed(*DecodeUtf8At(bytes, 0).character));
    }
  }
  if (const auto intro = C1Intro(bytes, utf8)) {
    return DecodeIntroduced(bytes, *intro, utf8, expire);
  }
  if (first < 0x20 || first == 0x7F) return Key(1, ControlByte(first));
  if (utf8 && !IsPrintable(first)) return DecodeUtf8(bytes, expire);
  return Key(1, Typed(first));  // ASCII, or Latin-1, which is Unicode's first page
}

constexpr bool IsTail(Discard discard) {
  return discard == Discard::kTail || discard == Discard::kOscTail || discard == Discard::kStTail ||
         discard == Discard::kOscStTail;
}

// The tail of an answer dropped unfinished: bytes up to its ST go, if no
// key sequence comes first; if one does, there is no tail, and the bytes are
// keys. Held while no ST has come, until the Esc delay ends the wait. Where
// the ESC of an ST came last before the pause, a backslash ends the tail.
std::size_t SkipTail(std::string_view bytes, bool utf8, Discard& discard) {
  const bool afterEsc = discard == Discard::kStTail || discard == Discard::kOscStTail;
  const bool osc = discard == Discard::kOscTail || discard == Discard::kOscStTail;
  if (afterEsc && At(bytes, 0) == '\\') {
    discard = Discard::kNone;
    return 1;
  }
  discard = osc ? Discard::kOscTail : Discard::kTail;
  const StringScan scan = ScanString(bytes, 0, osc, utf8);
  switch (scan.end) {
    case StringScan::End::kTerminated:
      discard = Discard::kNone;
      return scan.used;
    case StringScan::End::kBroken:
      discard = Discard::kNone;
      return 0;
    case StringScan::End::kOpen:
      return 0;
  }
  return 0;
}

// Drops the rest of an over-long sequence up to and including its final
// byte, or of a string up to its end. Returns how many bytes went, and
// clears `discard` at its end.
std::size_t SkipDiscarded(std::string_view bytes, bool utf8, Discard& discard) {
  if (IsTail(discard)) return SkipTail(bytes, utf8, discard);
  if (discard != Discard::kSequence) {
    const StringScan scan = ScanString(bytes, 0, discard == Discard::kOscString, utf8);
    if (scan.end != StringScan::End::kOpen) discard = Discard::kNone;
    return scan.used;
  }
  std::size_t used = 0;
  while (used < bytes.size() && discard == Discard::kSequence) {
    const Byte b = At(bytes, used);
    if (b < 0x20 || b > 0x7E) {
      discard = Discard::kNone;
    } else {
      ++used;
      if (b > 0x3F) discard = Discard::kNone;
    }
  }
  return used;
}

// A string the decoder could not frame: no ESC to start it, a lone ESC that
// would take the Esc key's place, or longer than any sequence may grow.
bool Unusable(const LearnedKey& key) {
  return key.sequence.size() < 2 || key.sequence.size() > kMaxSequence ||
         At(key.sequence, 0) != kEscByte;
}

}  // namespace

KeyDecoder::KeyDecoder(bool utf8, LearnedKeys learned) : utf8_(utf8), learned_(std::move(learned)) {
  std::erase_if(learned_, Unusable);
}

void KeyDecoder::Feed(std::string_view bytes) {
  buffer_.append(bytes);
  Decode(false);
}

std::optional<KeyStroke> KeyDecoder::Next() {
  // A press the PC has no key for (Ctrl-1, a character code page 437 cannot
  // show) is passed over as if it had never come.
  while (!presses_.empty()) {
    const KeyPress press = presses_.front();
    presses_.pop_front();
    if (const auto key = PcKeyStroke(press)) return key;
    if (!press.key && press.character >= 0x80) refusedText_ = true;
  }
  return std::nullopt;
}

// A tail is watched for with nothing held: it may never come, and until
// bytes do there is nothing to wait for.
bool KeyDecoder::HasPending() const {
  return !buffer_.empty() || (discard_ != Discard::kNone && !IsTail(discard_));
}

bool KeyDecoder::HoldsReply() const {
  std::optional<Intro> intro;
  if (buffer_.size() >= 2 && At(buffer_, 0) == kEscByte) {
    intro = Intro{2, At(buffer_, 1), true};
  } else if (!buffer_.empty()) {
    intro = C1Intro(buffer_, utf8_);
  }
  return intro && IsStringKind(intro->kind) && buffer_.size() > intro->length &&
         BeginsLikeAReply(intro->kind, At(buffer_, intro->length));
}

void KeyDecoder::ExpirePending() {
  // An over-long sequence or string that stopped arriving is over.
  discard_ = Discard::kNone;
  Decode(true);
}

void KeyDecoder::Decode(bool expire) {
  const std::string_view bytes = buffer_;
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (discard_ != Discard::kNone) {
      const std::size_t used = SkipDiscarded(bytes.substr(done), utf8_, discard_);
      done += used;
      // The last byte may start the string's ST: it waits for the next.
      if (discard_ != Discard::kNone && used == 0) break;
      continue;
    }
    const Step step = DecodeStep(bytes.substr(done), learned_, utf8_, expire);
    if (step.used == 0) break;
    if (step.press) presses_.push_back(*step.press);
    done += step.used;
    discard_ = step.discard;
  }
  buffer_.erase(0, done);
}

}  // namespace formpad::terminal
