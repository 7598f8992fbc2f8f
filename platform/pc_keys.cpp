#include "platform/pc_keys.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/cp437.h"

namespace formpad {
namespace {

constexpr KeyStroke Extended(std::uint8_t scanCode) {
  return {0, scanCode};
}

// What a named key gives alone and with each modifier. A modifier left empty
// means nothing to the PC for this key, which then gives what it gives
// without it.
struct Variants {
  KeyStroke plain;
  std::optional<KeyStroke> shift;
  std::optional<KeyStroke> ctrl;
  std::optional<KeyStroke> alt;
};

// Shift and Alt with a cursor key mean nothing to the PC; only Ctrl has codes
// of its own there.
constexpr Variants CursorKey(std::uint8_t plain, std::uint8_t ctrl) {
  return {Extended(plain), std::nullopt, Extended(ctrl), std::nullopt};
}

// The keypad types its character whatever is held.
constexpr Variants KeypadKey(char character, std::uint8_t scanCode) {
  return {
      {static_cast<std::uint8_t>(character), scanCode}, std::nullopt, std::nullopt, std::nullopt};
}

struct NamedKeyVariants {
  NamedKey key;
  Variants variants;
};

// Every named key but the function keys and the keypad's digits, which run in
// order.
constexpr auto kNamedKeys = std::to_array<NamedKeyVariants>({
    {NamedKey::kEsc, {{27, scan::kEsc}, std::nullopt, std::nullopt, Extended(scan::kEsc)}},
    {NamedKey::kEnter,
     {{'\r', scan::kEnter}, std::nullopt, KeyStroke{'\n', scan::kEnter}, Extended(scan::kEnter)}},
    {NamedKey::kTab,
     {{'\t', scan::kTab}, Extended(scan::kTab), Extended(scan::kCtrlTab), Extended(scan::kAltTab)}},
    {NamedKey::kBackspace,
     {{'\b', scan::kBackspace},
      std::nullopt,
      KeyStroke{127, scan::kBackspace},
      Extended(scan::kBackspace)}},
    {NamedKey::kHome, CursorKey(scan::kHome, scan::kCtrlHome)},
    {NamedKey::kUp, CursorKey(scan::kUp, scan::kCtrlUp)},
    {NamedKey::kPgUp, CursorKey(scan::kPgUp, scan::kCtrlPgUp)},
    {NamedKey::kLeft, CursorKey(scan::kLeft, scan::kCtrlLeft)},
    {NamedKey::kCenter, CursorKey(scan::kCenter, scan::kCtrlCenter)},
    {NamedKey::kRight, CursorKey(scan::kRight, scan::kCtrlRight)},
    {NamedKey::kEnd, CursorKey(scan::kEnd, scan::kCtrlEnd)},
    {NamedKey::kDown, CursorKey(scan::kDown, scan::kCtrlDown)},
    {NamedKey::kPgDn, CursorKey(scan::kPgDn, scan::kCtrlPgDn)},
    {NamedKey::kIns, CursorKey(scan::kIns, scan::kCtrlIns)},
    {NamedKey::kDel, CursorKey(scan::kDel, scan::kCtrlDel)},
    {NamedKey::kKeypadPoint, KeypadKey('.', scan::kDel)},
    {NamedKey::kKeypadPlus, KeypadKey('+', scan::kKeypadPlus)},
    {NamedKey::kKeypadMinus, KeypadKey('-', scan::kKeypadMinus)},
    {NamedKey::kKeypadStar, KeypadKey('*', scan::kKeypadStar)},
    {NamedKey::kKeypadSlash, KeypadKey('/', ScanCodeOf('/'))},
    {NamedKey::kKeypadEquals, KeypadKey('=', ScanCodeOf('='))},
    {NamedKey::kKeypadEnter, KeypadKey('\r', scan::kEnter)},
});

// How far `key` lies into the run of keys from `first` on, if it is one of
// the `count` there.
std::optional<std::size_t> IndexInRun(NamedKey key, NamedKey first, std::size_t count) {
  const auto index = static_cast<std::size_t>(key) - static_cast<std::size_t>(first);
  if (key < first || index >= count) return std::nullopt;
  return index;
}

std::optional<Variants> VariantsOf(NamedKey key) {
  if (const auto n = IndexInRun(key, NamedKey::kF1, scan::kFunctionKeys.size())) {
    const scan::FunctionKeyCodes& codes = scan::kFunctionKeys[*n];
    return Variants{Extended(codes.plain), Extended(codes.shift), Extended(codes.ctrl),
                    Extended(codes.alt)};
  }
  if (const auto digit = IndexInRun(key, NamedKey::kKeypad0, scan::kKeypadDigits.size())) {
    return KeypadKey(static_cast<char>('0' + *digit), scan::kKeypadDigits[*digit]);
  }
  const auto* found =
      std::find_if(kNamedKeys.begin(), kNamedKeys.end(),
                   [key](const NamedKeyVariants& named) { return named.key == key; });
  if (found == kNamedKeys.end()) return std::nullopt;
  return found->variants;
}

// Alt wins over Ctrl, and Ctrl over Shift, as on the PC.
std::optional<KeyStroke> NamedKeyStroke(NamedKey key, Modifiers modifiers) {
  const auto found = VariantsOf(key);
  if (!found) return std::nullopt;
  const Variants& variants = *found;
  if (modifiers.alt && variants.alt) return *variants.alt;
  if (modifiers.ctrl && variants.ctrl) return *variants.ctrl;
  if (modifiers.shift && variants.shift) return *variants.shift;
  return variants.plain;
}

// Alt and a key: the BIOS gives no character, and numbers the digit row in a
// block of its own; Alt-Space stays a space.
KeyStroke AltKeyStroke(char character) {
  if (character == ' ') return {' ', scan::kSpace};
  const CharacterKey key = KeyFor(character);
  if (const std::size_t at = kDigitRow.plain.find(key.plain); at != std::string_view::npos) {
    return Extended(scan::kAltDigitRow[at]);
  }
  return Extended(key.scanCode);
}

// Ctrl and a key give the control code of whichever of the key's characters
// lies in '@'..'_': Ctrl-A is 1, Ctrl-[ is Esc's 27, Ctrl-2 (for '@') is 0. A
// key with no such character gives nothing. Ctrl-Space is taken as Ctrl-2, as
// the BIOS does.
std::optional<KeyStroke> CtrlKeyStroke(char character) {
  const CharacterKey key = KeyFor(character == ' ' ? '2' : character);
  for (const char typed : {key.plain, key.shifted}) {
    if (typed >= '@' && typed <= '_') {
      return KeyStroke{static_cast<std::uint8_t>(typed & 0x1F), key.scanCode};
    }
  }
  return std::nullopt;
}

// Typographic quotes and dashes the code page lacks, typed or pasted from a
// word processor, stand for the ASCII ones a typewriter has.
constexpr std::array<std::pair<char32_t, char>, 6> kTypographicStandIns{{
    {U'\u2018', '\''},
    {U'\u2019', '\''},
    {U'\u201C', '"'},
    {U'\u201D', '"'},
    {U'\u2013', '-'},
    {U'\u2014', '-'},
}};

std::optional<KeyStroke> CharacterKeyStroke(char32_t character, Modifiers modifiers) {
  for (const auto& [typographic, ascii] : kTypographicStandIns) {
    if (character == typographic) character = static_cast<unsigned char>(ascii);
  }
  if (character >= 0x80) {
    // Text beyond ASCII is not on the keyboard, so Alt or Ctrl with it is no key.
    if (modifiers.alt || modifiers.ctrl) return std::nullopt;
    const auto code = UnicodeToCp437(character);
    // The code page draws glyphs at its control codes (↓ at Ctrl-Y, ← at Esc);
    // typed text is text, and never one of those keys.
    if (!code || *code < 0x20 || *code == 0x7F) return std::nullopt;
    return KeyStroke{*code, scan::kNoKey};
  }
  // A control code names no key by itself: the press names the key.
  if (character < 0x20 || character == 0x7F) return std::nullopt;
  const auto ascii = static_cast<char>(character);
  if (modifiers.alt) return AltKeyStroke(ascii);
  if (modifiers.ctrl) return CtrlKeyStroke(ascii);
  const CharacterKey key = KeyFor(ascii);
  return KeyStroke{static_cast<std::uint8_t>(modifiers.shift ? key.shifted : ascii), key.scanCode};
}

}  // namespace

std::optional<KeyStroke> PcKeyStroke(const KeyPress& press) {
  if (press.key) return NamedKeyStroke(*press.key, press.modifiers);
  return CharacterKeyStroke(press.character, press.modifiers);
}

}  // namespace formpad
