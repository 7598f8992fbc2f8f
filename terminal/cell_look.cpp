#include "terminal/cell_look.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string_view>

#include "platform/cp437.h"

namespace formpad::terminal {
namespace {

// PC palette order (black blue green cyan red magenta brown grey) to curses.
// curses: black 0, red 1, green 2, yellow 3, blue 4, magenta 5, cyan 6, white 7.
constexpr std::array<short, 8> kCursesOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

// How light each PC colour looks, darkest 0, for choosing reverse video on a
// terminal without colours.
constexpr std::array<int, 8> kLightness = {0, 1, 4, 5, 2, 3, 6, 7};

CellStyle MonochromeStyle(std::uint8_t attribute) {
  CellStyle style;
  style.bold = (attribute & 0x08) != 0;
  style.blink = (attribute & 0x80) != 0;
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  if (background == 7 && foreground == 0) {
    style.reverse = true;
  } else if (background == 0 && foreground == 0) {
    style.invisible = true;
  } else if (foreground == 1) {
    style.underline = true;
  }
  return style;
}

CellStyle ColourStyle(std::uint8_t attribute, bool terminalHasColours) {
  CellStyle style;
  style.bold = (attribute & 0x08) != 0;
  style.blink = (attribute & 0x80) != 0;
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  if (foreground == 7 && background == 0) return style;
  if (foreground == 0 && background == 7) {
    style.reverse = true;
  } else if (terminalHasColours) {
    style.coloured = true;
    style.foreground = attribute & 0x0F;
    style.background = background;
  } else {
    style.reverse = kLightness.at(static_cast<std::size_t>(background)) >
                    kLightness.at(static_cast<std::size_t>(foreground));
  }
  return style;
}

// A line-drawing character by its VT100 letter, and the ASCII that stands in
// for it where the terminal cannot draw it (ncurses' own stand-ins).
struct LineCharacter {
  char letter;
  char standIn;
};

constexpr LineCharacter kVerticalLine{'x', '|'};
constexpr LineCharacter kHorizontalLine{'q', '-'};
constexpr LineCharacter kUpperLeft{'l', '+'};
constexpr LineCharacter kUpperRight{'k', '+'};
constexpr LineCharacter kLowerLeft{'m', '+'};
constexpr LineCharacter kLowerRight{'j', '+'};
constexpr LineCharacter kLeftTee{'t', '+'};
constexpr LineCharacter kRightTee{'u', '+'};
constexpr LineCharacter kBottomTee{'v', '+'};
constexpr LineCharacter kTopTee{'w', '+'};
constexpr LineCharacter kCross{'n', '+'};

// Box drawing characters as their line-drawing shape; VT100 line drawing has
// no double lines, so double and mixed boxes fall back on the single ones.
LineCharacter LineDrawing(BoxArms arms) {
  const auto is = [arms](bool up, bool down, bool left, bool right) {
    return arms == BoxArms{up, down, left, right};
  };
  if (is(true, true, false, false)) return kVerticalLine;
  if (is(false, false, true, true)) return kHorizontalLine;
  if (is(false, true, false, true)) return kUpperLeft;
  if (is(false, true, true, false)) return kUpperRight;
  if (is(true, false, false, true)) return kLowerLeft;
  if (is(true, false, true, false)) return kLowerRight;
  if (is(true, true, false, true)) return kLeftTee;
  if (is(true, true, true, false)) return kRightTee;
  if (is(true, false, true, true)) return kBottomTee;
  if (is(false, true, true, true)) return kTopTee;
  return kCross;
}

// The line-drawing character a terminal without Unicode has for a glyph, if any.
std::optional<LineCharacter> AlternateCharacter(char32_t glyph) {
  switch (glyph) {
    case U'♦':
      return LineCharacter{'`', '+'};
    case U'•':
    case U'∙':
    case U'·':
      return LineCharacter{'~', 'o'};
    case U'►':
    case U'→':
      return LineCharacter{'+', '>'};
    case U'◄':
    case U'←':
      return LineCharacter{',', '<'};
    case U'↑':
    case U'▲':
      return LineCharacter{'-', '^'};
    case U'↓':
    case U'▼':
      return LineCharacter{'.', 'v'};
    case U'£':
      return LineCharacter{'}', 'f'};
    case U'░':
    case U'▒':
    case U'▓':
      return LineCharacter{'a', ':'};
    case U'█':
      return LineCharacter{'0', '#'};
    case U'π':
      return LineCharacter{'{', '*'};
    case U'±':
      return LineCharacter{'g', '#'};
    case U'≥':
      return LineCharacter{'z', '>'};
    case U'≤':
      return LineCharacter{'y', '<'};
    case U'°':
      return LineCharacter{'f', '\''};
    default:
      return std::nullopt;
  }
}

Glyph OneByte(char byte, bool lineDrawing = false) {
  Glyph glyph;
  glyph.bytes[0] = byte;
  glyph.length = 1;
  glyph.lineDrawing = lineDrawing;
  return glyph;
}

// The character the terminal's map (acsc, pairs of a VT100 letter and the
// terminal's own) gives the letter, shown in line drawing, or its stand-in.
Glyph FromLineDrawing(LineCharacter character, std::string_view map) {
  for (std::size_t at = 0; at + 1 < map.size(); at += 2) {
    if (map[at] == character.letter) return OneByte(map[at + 1], true);
  }
  return OneByte(character.standIn);
}

// A code page 437 glyph for a terminal that only has ASCII and line drawing.
Glyph NarrowGlyph(std::uint8_t code, std::string_view map) {
  if (const auto arms = Cp437BoxArms(code)) return FromLineDrawing(LineDrawing(*arms), map);
  if (const auto alternate = AlternateCharacter(Cp437ToUnicode(code))) {
    return FromLineDrawing(*alternate, map);
  }
  return OneByte(Cp437AsciiStandIn(code));
}

Glyph Utf8Glyph(char32_t character) {
  if (character < 0x80) return OneByte(static_cast<char>(character));
  Glyph glyph;
  const auto byte = [](char32_t value) { return static_cast<char>(value); };
  if (character < 0x800) {
    glyph.bytes = {byte(0xC0 | (character >> 6)), byte(0x80 | (character & 0x3F)), 0, 0};
    glyph.length = 2;
  } else {
    glyph.bytes = {byte(0xE0 | (character >> 12)), byte(0x80 | ((character >> 6) & 0x3F)),
                   byte(0x80 | (character & 0x3F)), 0};
    glyph.length = 3;
  }
  return glyph;
}

// A glyph the terminal shows in one column; anything else as its stand-in.
// Every code page 437 character is in Unicode's basic plane.
Glyph WideGlyph(std::uint8_t code) {
  const char32_t character = Cp437ToUnicode(code);
  if (character < 0x20 || character == 0x7F || character > 0xFFFF ||
      wcwidth(static_cast<wchar_t>(character)) != 1) {
    return OneByte(Cp437AsciiStandIn(code));
  }
  return Utf8Glyph(character);
}

}  // namespace

CellStyle StyleFor(std::uint8_t attribute, std::uint8_t videoMode, bool terminalHasColours) {
  if (videoMode == kMonochromeTextMode) return MonochromeStyle(attribute);
  return ColourStyle(attribute, terminalHasColours);
}

short CursesColour(int pcColour, int terminalColours) {
  const short dark = kCursesOfPc.at(static_cast<std::size_t>(pcColour & 0x07));
  if (pcColour >= 8 && terminalColours >= 16) return static_cast<short>(dark + 8);
  return dark;
}

CursorLook LookOf(CursorShape shape) {
  if ((shape.startLine & 0x20) != 0 || shape.startLine > shape.endLine) return CursorLook::kHidden;
  if (shape.endLine - shape.startLine >= 3) return CursorLook::kBlock;
  return CursorLook::kUnderline;
}

CellLook::CellLook(bool utf8) : utf8_(utf8) {
  UseTerminal(0, {});
}

void CellLook::UseTerminal(int colourCount, std::string_view lineDrawingMap) {
  colourCount_ = colourCount;
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    glyphs_.at(byte) = utf8_ ? WideGlyph(byte) : NarrowGlyph(byte, lineDrawingMap);
  }
}

CellStyle CellLook::StyleOf(Cell cell, std::uint8_t videoMode) const {
  return StyleFor(cell.attribute, videoMode, colourCount_ > 0);
}

// An invisible cell shows a blank, whatever the terminal makes of invisible text.
const Glyph& CellLook::GlyphOf(Cell cell, std::uint8_t videoMode) const {
  const bool invisible = StyleOf(cell, videoMode).invisible;
  return glyphs_.at(invisible ? std::uint8_t{' '} : cell.character);
}

}  // namespace formpad::terminal
