#include "terminal/key_sequences.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace formpad::terminal {
namespace {

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// xterm's modifier parameter is one more than a bit set: Shift 1, Alt 2,
// Ctrl 4, Meta 8 (taken as Alt).
Modifiers FromParameter(int parameter) {
  const int bits = parameter > 1 ? parameter - 1 : 0;
  return {(bits & 1) != 0, (bits & 10) != 0, (bits & 4) != 0};
}

// The final byte that names a key in ESC [ ... X and ESC O ... X.
std::optional<NamedKey> LetterKey(char final) {
  switch (final) {
    case 'A':
      return NamedKey::kUp;
    case 'B':
      return NamedKey::kDown;
    case 'C':
      return NamedKey::kRight;
    case 'D':
      return NamedKey::kLeft;
    case 'H':
      return NamedKey::kHome;
    case 'F':
      return NamedKey::kEnd;
    case 'E':
    case 'G':
      return NamedKey::kCenter;
    case 'P':
      return NamedKey::kF1;
    case 'Q':
      return NamedKey::kF2;
    case 'R':
      return NamedKey::kF3;
    case 'S':
      return NamedKey::kF4;
    default:
      return std::nullopt;
  }
}

struct NumberedKey {
  int number;
  NamedKey key;
  bool shifted = false;
};
// The key numbers of ESC [ n ~ (and rxvt's ESC [ n ^, $ and @).
constexpr std::array<NumberedKey, 28> kNumberedKeys = {{
    {1, NamedKey::kHome},
    {2, NamedKey::kIns},
    {3, NamedKey::kDel},
    {4, NamedKey::kEnd},
    {5, NamedKey::kPgUp},
    {6, NamedKey::kPgDn},
    {7, NamedKey::kHome},
    {8, NamedKey::kEnd},
    {11, NamedKey::kF1},
    {12, NamedKey::kF2},
    {13, NamedKey::kF3},
    {14, NamedKey::kF4},
    {15, NamedKey::kF5},
    {17, NamedKey::kF6},
    {18, NamedKey::kF7},
    {19, NamedKey::kF8},
    {20, NamedKey::kF9},
    {21, NamedKey::kF10},
    {23, NamedKey::kF11},
    {24, NamedKey::kF12},
    // A VT220's F13-F20, which rxvt and the Linux console send for Shift-F3..F10.
    {25, NamedKey::kF3, true},
    {26, NamedKey::kF4, true},
    {28, NamedKey::kF5, true},
    {29, NamedKey::kF6, true},
    {31, NamedKey::kF7, true},
    {32, NamedKey::kF8, true},
    {33, NamedKey::kF9, true},
    {34, NamedKey::kF10, true},
}};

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
// (kitty, xterm's formatOtherKeys) and CSI 27;m;code ~ (modifyOtherKeys). The
// codes of Tab, Enter, Esc and Backspace stand for those keys.
KeyPress CodedKey(int code, Modifiers mods) {
  switch (code) {
    case '\t':
      return Pressed(NamedKey::kTab, mods);
    case '\r':
      return Pressed(NamedKey::kEnter, mods);
    case '\033':
      return Pressed(NamedKey::kEsc, mods);
    case '\b':
    case '\177':
      return Pressed(NamedKey::kBackspace, mods);
    default:
      return Typed(static_cast<char32_t>(code), mods);
  }
}

std::optional<KeyPress> NumberedKeyPress(const Parameters& parameters, char final) {
  const int number = parameters.Get(0);
  if (final == '~' && number == 27) {
    return CodedKey(parameters.Get(2), FromParameter(parameters.Get(1)));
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
  return Pressed(found->key, mods);
}

std::optional<KeyPress> CsiKey(const Parameters& parameters, char final) {
  switch (final) {
    case 'Z':
      return Pressed(NamedKey::kTab, kShift);
    // rxvt's Shift-arrows.
    case 'a':
      return Pressed(NamedKey::kUp, kShift);
    case 'b':
      return Pressed(NamedKey::kDown, kShift);
    case 'c':
      return Pressed(NamedKey::kRight, kShift);
    case 'd':
      return Pressed(NamedKey::kLeft, kShift);
    case 'u':
      return CodedKey(parameters.Get(0), FromParameter(parameters.Get(1)));
    case '~':
    case '^':
    case '$':
    case '@':
      return NumberedKeyPress(parameters, final);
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
  if (const auto key = LetterKey(final)) return Pressed(*key, FromParameter(parameters.Get(1)));
  return std::nullopt;  // focus events, and whatever else a terminal may send
}

// The keypad in application mode; 'l' is the Linux console's plus.
std::optional<NamedKey> ApplicationKeypadKey(char final) {
  if (final >= 'p' && final <= 'y') return KeypadDigit(final - 'p');
  switch (final) {
    case 'M':
      return NamedKey::kKeypadEnter;
    case 'k':
    case 'l':
      return NamedKey::kKeypadPlus;
    case 'm':
      return NamedKey::kKeypadMinus;
    case 'j':
      return NamedKey::kKeypadStar;
    case 'o':
      return NamedKey::kKeypadSlash;
    case 'n':
      return NamedKey::kKeypadPoint;
    case 'X':
      return NamedKey::kKeypadEquals;
    default:
      return std::nullopt;
  }
}

std::optional<KeyPress> Ss3Key(const Parameters& parameters, char final) {
  // The old form put the modifier straight after SS3 (ESC O 5 D).
  const Modifiers mods =
      FromParameter(parameters.count >= 2 ? parameters.Get(1) : parameters.Get(0));
  if (const auto key = LetterKey(final)) return Pressed(*key, mods);
  if (const auto key = ApplicationKeypadKey(final)) return Pressed(*key);
  switch (final) {
    // rxvt's Ctrl-arrows.
    case 'a':
      return Pressed(NamedKey::kUp, kCtrl);
    case 'b':
      return Pressed(NamedKey::kDown, kCtrl);
    case 'c':
      return Pressed(NamedKey::kRight, kCtrl);
    case 'd':
      return Pressed(NamedKey::kLeft, kCtrl);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<KeyPress> CsiKeyPress(std::string_view parameters, char final) {
  const auto parsed = ParseParameters(parameters);
  if (!parsed) return std::nullopt;
  return CsiKey(*parsed, final);
}

std::optional<KeyPress> Ss3KeyPress(std::string_view parameters, char final) {
  const auto parsed = ParseParameters(parameters);
  if (!parsed) return std::nullopt;
  return Ss3Key(*parsed, final);
}

}  // namespace formpad::terminal
