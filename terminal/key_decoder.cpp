#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/cp437.h"

namespace formpad::terminal {
namespace {

using Byte = std::uint8_t;
using Keys = std::deque<KeyStroke>;

constexpr Byte kEscByte = 0x1B;
// Longer than any key or mouse report a terminal sends: a sequence that gets
// this long without ending is line noise and is dropped.
constexpr std::size_t kMaxSequence = 48;
constexpr KeyStroke kEscKey{27, 1};

constexpr KeyStroke Extended(Byte scanCode) {
  return {0, scanCode};
}

Byte At(std::string_view bytes, std::size_t index) {
  return static_cast<Byte>(bytes[index]);
}
constexpr bool IsPrintable(Byte b) {
  return b >= 0x20 && b <= 0x7E;
}
constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsLetter(Byte b) {
  return (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
}

// ---------------------------------------------------------------------------
// The US keyboard: which key a character is on, and its shifted character.

struct KeyRow {
  Byte firstScan;
  std::string_view plain;
  std::string_view shifted;
};
constexpr std::array<KeyRow, 4> kKeyRows = {{
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
}};
constexpr Byte kSpaceScan = 57;

struct AsciiKey {
  Byte scan = 0;
  char shifted = 0;
};

constexpr auto kAsciiKeys = [] {
  std::array<AsciiKey, 128> keys{};
  for (const KeyRow& row : kKeyRows) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
      const auto scan = static_cast<Byte>(row.firstScan + i);
      keys[static_cast<Byte>(row.plain[i])] = {scan, row.shifted[i]};
      keys[static_cast<Byte>(row.shifted[i])] = {scan, row.shifted[i]};
    }
  }
  keys[' '] = {kSpaceScan, ' '};
  return keys;
}();

KeyStroke Typed(Byte c) {
  return {c, kAsciiKeys[c & 0x7F].scan};
}

// Alt and a key: the BIOS gives no character, and numbers the digit row, '-'
// and '=' in a block of their own (Alt-1 is 120); Alt-Space stays a space.
KeyStroke AltKey(Byte c) {
  if (c == ' ') return {' ', kSpaceScan};
  const Byte scan = kAsciiKeys[c & 0x7F].scan;
  if (scan >= 2 && scan <= 13) return Extended(static_cast<Byte>(scan - 2 + 120));
  return Extended(scan);
}

// A control byte as the terminal sends it for Ctrl and a key. Enter, Tab and
// Backspace send the same bytes as Ctrl-M, Ctrl-I and Ctrl-H, and the keys
// are far more likely.
KeyStroke ControlKey(Byte b) {
  switch (b) {
    case 0:
      return Extended(3);  // Ctrl-@ and Ctrl-Space: the BIOS's Ctrl-2
    case 8:
    case 0x7F:
      return {8, 14};
    case 9:
      return {9, 15};
    case 13:
      return {13, 28};
    case 28:
      return {28, 43};
    case 29:
      return {29, 27};
    case 30:
      return {30, 7};
    case 31:
      return {31, 12};
    default:
      return {b, kAsciiKeys['a' + b - 1].scan};  // Ctrl-A .. Ctrl-Z
  }
}

// Ctrl and a key, when the terminal names the key (CSI u): here Ctrl-M is
// not Enter, so it keeps the M key's scan code as on the PC.
std::optional<KeyStroke> CtrlKey(Byte c) {
  if (IsLetter(c)) return KeyStroke{static_cast<Byte>(c & 0x1F), kAsciiKeys[c].scan};
  switch (c) {
    case ' ':
    case '2':
    case '@':
      return Extended(3);
    case '6':
    case '^':
      return KeyStroke{30, 7};
    case '-':
    case '_':
      return KeyStroke{31, 12};
    case '[':
    case '{':
      return KeyStroke{27, 26};
    case ']':
    case '}':
      return KeyStroke{29, 27};
    case '\\':
    case '|':
      return KeyStroke{28, 43};
    default:
      return std::nullopt;  // the PC gives nothing for Ctrl and this key
  }
}

// ---------------------------------------------------------------------------
// Cursor and function keys, and their modifiers.

enum class Key : Byte {
  kHome,
  kUp,
  kPgUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPgDn,
  kIns,
  kDel,
  kCenter,
  kF1
};
// F2..F12 follow F1.
constexpr Key FunctionKey(int n) {
  return static_cast<Key>(static_cast<int>(Key::kF1) + n - 1);
}

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};
constexpr Modifiers kCtrl{false, false, true};

// xterm's modifier parameter is one more than a bit set: Shift 1, Alt 2,
// Ctrl 4, Meta 8 (taken as Alt).
Modifiers FromParameter(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  return {(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

struct CursorScans {
  Byte plain;
  Byte ctrl;
};
// In the order of Key.
constexpr std::array<CursorScans, 11> kCursorScans = {{{71, 119},
                                                       {72, 141},
                                                       {73, 132},
                                                       {75, 115},
                                                       {77, 116},
                                                       {79, 117},
                                                       {80, 145},
                                                       {81, 118},
                                                       {82, 146},
                                                       {83, 147},
                                                       {76, 143}}};

KeyStroke NamedKey(Key key, Modifiers mods) {
  const auto index = static_cast<std::size_t>(key);
  if (key < Key::kF1) {
    // Shift or Alt with a cursor key means nothing to the PC: the plain key.
    return Extended(mods.ctrl ? kCursorScans[index].ctrl : kCursorScans[index].plain);
  }
  // Alt wins over Ctrl over Shift, as on the PC. F11 and F12 came later and
  // have blocks of their own, in the same order.
  const std::size_t n = index - static_cast<std::size_t>(Key::kF1);
  const int base = n < 10 ? (mods.alt     ? 104
                             : mods.ctrl  ? 94
                             : mods.shift ? 84
                                          : 59)
                          : (mods.alt     ? 139
                             : mods.ctrl  ? 137
                             : mods.shift ? 135
                                          : 133);
  return Extended(static_cast<Byte>(static_cast<std::size_t>(base) + n % 10));
}

// The final byte that names a key in ESC [ ... X and ESC O ... X.
std::optional<Key> LetterKey(Byte final) {
  switch (final) {
    case 'A':
      return Key::kUp;
    case 'B':
      return Key::kDown;
    case 'C':
      return Key::kRight;
    case 'D':
      return Key::kLeft;
    case 'H':
      return Key::kHome;
    case 'F':
      return Key::kEnd;
    case 'E':
    case 'G':
      return Key::kCenter;  // keypad 5 without NumLock
    case 'P':
      return FunctionKey(1);
    case 'Q':
      return FunctionKey(2);
    case 'R':
      return FunctionKey(3);
    case 'S':
      return FunctionKey(4);
    default:
      return std::nullopt;
  }
}

struct NumberedKey {
  int number;
  Key key;
  bool shifted = false;
};
// The key numbers of ESC [ n ~ (and rxvt's ESC [ n ^, $ and @).
constexpr std::array<NumberedKey, 28> kNumberedKeys = {{
    {1, Key::kHome},
    {2, Key::kIns},
    {3, Key::kDel},
    {4, Key::kEnd},
    {5, Key::kPgUp},
    {6, Key::kPgDn},
    {7, Key::kHome},
    {8, Key::kEnd},
    {11, FunctionKey(1)},
    {12, FunctionKey(2)},
    {13, FunctionKey(3)},
    {14, FunctionKey(4)},
    {15, FunctionKey(5)},
    {17, FunctionKey(6)},
    {18, FunctionKey(7)},
    {19, FunctionKey(8)},
    {20, FunctionKey(9)},
    {21, FunctionKey(10)},
    {23, FunctionKey(11)},
    {24, FunctionKey(12)},
    // A VT220's F13-F20, which rxvt and the Linux console send for Shift-F3..F10.
    {25, FunctionKey(3), true},
    {26, FunctionKey(4), true},
    {28, FunctionKey(5), true},
    {29, FunctionKey(6), true},
    {31, FunctionKey(7), true},
    {32, FunctionKey(8), true},
    {33, FunctionKey(9), true},
    {34, FunctionKey(10), true},
}};

// ---------------------------------------------------------------------------
// Parameters and the keys they name.

// Up to four numbers separated by ';' (0 where left out); kitty's sub-fields
// after ':' are not needed.
struct Parameters {
  std::array<int, 4> values{};
  std::size_t count = 0;

  int Get(std::size_t index) const { return index < count ? values[index] : 0; }
};

// Nothing but digits, ';' and ':': anything else (a private marker of a
// mouse report or a reply, an intermediate byte) names no key.
std::optional<Parameters> ParseParameters(std::string_view text) {
  Parameters parameters;
  parameters.count = text.empty() ? 0 : 1;
  bool subField = false;
  for (const char c : text) {
    if (c == ';') {
      if (parameters.count == parameters.values.size()) return std::nullopt;
      ++parameters.count;
      subField = false;
    } else if (c == ':') {
      subField = true;
    } else if (!IsDigit(c)) {
      return std::nullopt;
    } else if (!subField) {
      int& value = parameters.values[parameters.count - 1];
      value = std::min(value * 10 + (c - '0'), 99999);
    }
  }
  return parameters;
}

// A key named by its character code and a modifier parameter: CSI code;m u
// (kitty, xterm's formatOtherKeys) and CSI 27;m;code ~ (modifyOtherKeys).
std::optional<KeyStroke> ModifiedCharacter(int code, Modifiers mods) {
  switch (code) {
    case 9:
      return mods.alt     ? Extended(165)
             : mods.ctrl  ? Extended(148)
             : mods.shift ? Extended(15)
                          : KeyStroke{9, 15};
    case 13:
      return mods.alt ? Extended(28) : mods.ctrl ? KeyStroke{10, 28} : KeyStroke{13, 28};
    case 27:
      return mods.alt ? Extended(1) : kEscKey;
    case 8:
    case 127:
      return mods.alt ? Extended(14) : mods.ctrl ? KeyStroke{127, 14} : KeyStroke{8, 14};
    default:
      break;
  }
  if (code >= 0x20 && code <= 0x7E) {
    auto c = static_cast<Byte>(code);
    if (mods.alt) return AltKey(c);
    if (mods.ctrl) return CtrlKey(c);
    if (mods.shift) c = static_cast<Byte>(kAsciiKeys[c].shifted);
    return Typed(c);
  }
  if (code >= 0x80 && !mods.alt && !mods.ctrl) {
    if (const auto byte = UnicodeToCp437(static_cast<char32_t>(code))) return KeyStroke{*byte, 0};
  }
  return std::nullopt;
}

std::optional<KeyStroke> NumberedKeyStroke(const Parameters& parameters, Byte final) {
  const int number = parameters.Get(0);
  if (final == '~' && number == 27) {
    return ModifiedCharacter(parameters.Get(2), FromParameter(parameters.Get(1)));
  }
  // The paste markers 200 and 201 are not here, so they vanish, and so does
  // any key the PC does not have.
  const auto* found =
      std::find_if(kNumberedKeys.begin(), kNumberedKeys.end(),
                   [number](const NumberedKey& key) { return key.number == number; });
  if (found == kNumberedKeys.end()) return std::nullopt;
  Modifiers mods =
      final == '~' ? FromParameter(parameters.Get(1))
                   : Modifiers{final == '$' || final == '@', false, final == '^' || final == '@'};
  mods.shift = mods.shift || found->shifted;
  return NamedKey(found->key, mods);
}

std::optional<KeyStroke> CsiKey(const Parameters& parameters, Byte final) {
  switch (final) {
    case 'Z':
      return Extended(15);  // Shift-Tab
    // rxvt's Shift-arrows.
    case 'a':
      return NamedKey(Key::kUp, {});
    case 'b':
      return NamedKey(Key::kDown, {});
    case 'c':
      return NamedKey(Key::kRight, {});
    case 'd':
      return NamedKey(Key::kLeft, {});
    case 'u':
      return ModifiedCharacter(parameters.Get(0), FromParameter(parameters.Get(1)));
    case '~':
    case '^':
    case '$':
    case '@':
      return NumberedKeyStroke(parameters, final);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // ESC [ row ; column R is also a cursor position report; a function key
      // always says 1.
      if (parameters.Get(0) > 1) return std::nullopt;
      break;
    default:
      break;
  }
  if (const auto key = LetterKey(final)) return NamedKey(*key, FromParameter(parameters.Get(1)));
  return std::nullopt;  // focus events, and whatever else a terminal may send
}

constexpr std::array<Byte, 10> kKeypadDigitScans = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};

std::optional<KeyStroke> Ss3Key(const Parameters& parameters, Byte final) {
  // The old form put the modifier straight after SS3 (ESC O 5 D).
  const Modifiers mods =
      FromParameter(parameters.count >= 2 ? parameters.Get(1) : parameters.Get(0));
  if (const auto key = LetterKey(final)) return NamedKey(*key, mods);
  if (final >= 'p' && final <= 'y') {
    return KeyStroke{static_cast<Byte>('0' + (final - 'p')), kKeypadDigitScans[final - 'p']};
  }
  switch (final) {
    // rxvt's Ctrl-arrows.
    case 'a':
      return NamedKey(Key::kUp, kCtrl);
    case 'b':
      return NamedKey(Key::kDown, kCtrl);
    case 'c':
      return NamedKey(Key::kRight, kCtrl);
    case 'd':
      return NamedKey(Key::kLeft, kCtrl);
    // The keypad in application mode; 'l' is the Linux console's plus.
    case 'M':
      return KeyStroke{13, 28};
    case 'k':
    case 'l':
      return KeyStroke{'+', 78};
    case 'm':
      return KeyStroke{'-', 74};
    case 'j':
      return KeyStroke{'*', 55};
    case 'o':
      return KeyStroke{'/', 53};
    case 'n':
      return KeyStroke{'.', 83};
    case 'X':
      return KeyStroke{'=', 13};
    default:
      return std::nullopt;
  }
}

// ---------------------------------------------------------------------------
// Decoding steps. Each looks at the held bytes from the start of one key and
// says how many bytes it used up, or none if the key may not be complete yet.

struct Step {
  std::size_t used = 0;  // 0: wait for more bytes
  bool overlong = false;
};

// A sequence cut short. When time is up, ESC [ or ESC O alone was Alt with
// that key; anything longer was Esc, and the bytes after it were typed.
Step Unfinished(std::string_view bytes, bool expire, Keys& keys) {
  if (!expire) return {};
  if (bytes.size() == 2) {
    keys.push_back(AltKey(At(bytes, 1)));
    return {2};
  }
  keys.push_back(kEscKey);
  return {1};
}

// A sequence broken by a byte that cannot be part of it: drop what came
// before, and let the odd byte start anew.
Step Broken(std::string_view bytes, std::size_t end, Keys& keys) {
  if (end > 2) return {end};
  keys.push_back(AltKey(At(bytes, 1)));
  return {2};
}

// rxvt ends its Shift-modified keys with '$' (ESC [ 7 $), which is otherwise
// an intermediate byte; there it follows nothing but a key number.
bool IsRxvtShiftFinal(std::string_view bytes, std::size_t end) {
  if (bytes[end] != '$' || end == 2) return false;
  const std::string_view number = bytes.substr(2, end - 2);
  return std::all_of(number.begin(), number.end(), IsDigit);
}

// The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
Step DecodeLinuxFunctionKey(std::string_view bytes, bool expire, Keys& keys) {
  if (bytes.size() < 4) return Unfinished(bytes, expire, keys);
  const Byte final = At(bytes, 3);
  if (final >= 'A' && final <= 'E') keys.push_back(NamedKey(FunctionKey(final - 'A' + 1), {}));
  return {IsPrintable(final) ? std::size_t{4} : std::size_t{3}};
}

// The oldest mouse report: ESC [ M and three raw bytes, any values at all.
Step SkipX10Mouse(std::string_view bytes, bool expire, Keys& keys) {
  constexpr std::size_t kLength = 6;
  if (bytes.size() >= kLength) return {kLength};
  return Unfinished(bytes, expire, keys);
}

Step DecodeCsi(std::string_view bytes, bool expire, Keys& keys) {
  if (bytes.size() > 2 && bytes[2] == '[') return DecodeLinuxFunctionKey(bytes, expire, keys);
  std::size_t end = 2;
  for (; end < bytes.size(); ++end) {
    const Byte b = At(bytes, end);
    if (b < 0x20 || b > 0x3F || IsRxvtShiftFinal(bytes, end)) break;
    if (end + 1 == kMaxSequence) return {kMaxSequence, true};
  }
  if (end == bytes.size()) return Unfinished(bytes, expire, keys);
  const Byte final = At(bytes, end);
  if ((final < 0x40 || final > 0x7E) && final != '$') return Broken(bytes, end, keys);
  if (final == 'M' && end == 2) return SkipX10Mouse(bytes, expire, keys);
  if (const auto parameters = ParseParameters(bytes.substr(2, end - 2))) {
    if (const auto key = CsiKey(*parameters, final)) keys.push_back(*key);
  }
  return {end + 1};
}

Step DecodeSs3(std::string_view bytes, bool expire, Keys& keys) {
  std::size_t end = 2;
  for (; end < bytes.size(); ++end) {
    if (!IsDigit(bytes[end]) && bytes[end] != ';') break;
    if (end + 1 == kMaxSequence) return {kMaxSequence, true};
  }
  if (end == bytes.size()) return Unfinished(bytes, expire, keys);
  const Byte final = At(bytes, end);
  if (final < 0x40 || final > 0x7E) return Broken(bytes, end, keys);
  // More parameters than any key has: a sequence that names no key.
  const auto parameters = ParseParameters(bytes.substr(2, end - 2));
  if (!parameters) return {end + 1};
  if (const auto key = Ss3Key(*parameters, final)) keys.push_back(*key);
  return {end + 1};
}

Step DecodeEscape(std::string_view bytes, bool expire, Keys& keys) {
  if (bytes.size() == 1) {
    if (!expire) return {};
    keys.push_back(kEscKey);
    return {1};
  }
  const Byte next = At(bytes, 1);
  if (next == '[') return DecodeCsi(bytes, expire, keys);
  if (next == 'O') return DecodeSs3(bytes, expire, keys);
  if (IsPrintable(next)) {
    keys.push_back(AltKey(next));
    return {2};
  }
  // The Linux console's Shift-Tab (its terminfo's kcbt), and what Alt-Tab
  // sends where Alt is ESC: both mean Shift-Tab here, the nearest PC key.
  if (next == '\t') {
    keys.push_back({0, 15});
    return {2};
  }
  // Another ESC, a control byte or a non-ASCII character: Esc was a key of
  // its own, and so is what follows.
  keys.push_back(kEscKey);
  return {1};
}

// How long the UTF-8 sequence is that a lead byte starts (0 for no lead
// byte), and the range of its second byte, which rules out overlong forms,
// surrogates and code points past U+10FFFF.
struct Utf8Lead {
  std::size_t length;
  Byte low;
  Byte high;
};

constexpr Utf8Lead ClassifyLead(Byte b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

Step DecodeUtf8(std::string_view bytes, bool expire, Keys& keys) {
  const Utf8Lead lead = ClassifyLead(At(bytes, 0));
  if (lead.length == 0) return {1};  // a stray continuation byte, or one UTF-8 never uses
  auto character = static_cast<char32_t>(At(bytes, 0) & (0x7F >> lead.length));
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (i == bytes.size()) return expire ? Step{i} : Step{};
    const Byte b = At(bytes, i);
    const Byte low = i == 1 ? lead.low : Byte{0x80};
    const Byte high = i == 1 ? lead.high : Byte{0xBF};
    if (b < low || b > high) return {i};
    character = (character << 6) | (b & 0x3Fu);
  }
  // Characters the PC cannot show are not typed at all.
  if (const auto code = UnicodeToCp437(character)) keys.push_back({*code, 0});
  return {lead.length};
}

Step DecodeStep(std::string_view bytes, bool utf8, bool expire, Keys& keys) {
  const Byte first = At(bytes, 0);
  if (first == kEscByte) return DecodeEscape(bytes, expire, keys);
  if (IsPrintable(first)) {
    keys.push_back(Typed(first));
  } else if (first < 0x20 || first == 0x7F) {
    keys.push_back(ControlKey(first));
  } else if (utf8) {
    return DecodeUtf8(bytes, expire, keys);
  } else if (const auto code = UnicodeToCp437(first)) {  // Latin-1 is Unicode's first page
    keys.push_back({*code, 0});
  }
  return {1};
}

// Drops the rest of an over-long sequence up to and including its final
// byte. Returns how many bytes went, and clears `discarding` at its end.
std::size_t SkipDiscarded(std::string_view bytes, bool& discarding) {
  std::size_t used = 0;
  while (used < bytes.size() && discarding) {
    const Byte b = At(bytes, used);
    if (b < 0x20 || b > 0x7E) {
      discarding = false;
    } else {
      ++used;
      discarding = b <= 0x3F;
    }
  }
  return used;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  buffer_.append(bytes);
  Decode(false);
}

std::optional<KeyStroke> KeyDecoder::Next() {
  if (keys_.empty()) return std::nullopt;
  const KeyStroke key = keys_.front();
  keys_.pop_front();
  return key;
}

bool KeyDecoder::HasPending() const {
  return !buffer_.empty() || discarding_;
}

void KeyDecoder::ExpirePending() {
  // An over-long sequence that stopped arriving is over.
  discarding_ = false;
  Decode(true);
}

void KeyDecoder::Decode(bool expire) {
  const std::string_view bytes = buffer_;
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (discarding_) {
      done += SkipDiscarded(bytes.substr(done), discarding_);
      continue;
    }
    const Step step = DecodeStep(bytes.substr(done), utf8_, expire, keys_);
    if (step.used == 0) break;
    done += step.used;
    discarding_ = step.overlong;
  }
  buffer_.erase(0, done);
}

}  // namespace formpad::terminal
