#include "terminal/cell_look.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <optional>

#include "platform/cp437.h"

// Functions rather than macros: ncurses' move() and refresh() macros would
// clash with ordinary C++ names.
#define NCURSES_NOMACROS
#include <curses.h>

namespace formpad::terminal {
namespace {

// PC palette order (black blue green cyan red magenta brown grey) to curses.
constexpr std::array<short, 8> kCursesOfPc = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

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

attr_t VideoAttributes(const CellStyle& style) {
  attr_t attributes = A_NORMAL;
  if (style.reverse) attributes |= A_REVERSE;
  if (style.bold) attributes |= A_BOLD;
  if (style.blink) attributes |= A_BLINK;
  if (style.underline) attributes |= A_UNDERLINE;
  return attributes;
}

// Box drawing characters as their line-drawing shape; ACS has no double
// lines, so double and mixed boxes fall back on the single ones.
chtype LineDrawing(BoxArms arms) {
  const auto is = [arms](bool up, bool down, bool left, bool right) {
    return arms == BoxArms{up, down, left, right};
  };
  if (is(true, true, false, false)) return ACS_VLINE;
  if (is(false, false, true, true)) return ACS_HLINE;
  if (is(false, true, false, true)) return ACS_ULCORNER;
  if (is(false, true, true, false)) return ACS_URCORNER;
  if (is(true, false, false, true)) return ACS_LLCORNER;
  if (is(true, false, true, false)) return ACS_LRCORNER;
  if (is(true, true, false, true)) return ACS_LTEE;
  if (is(true, true, true, false)) return ACS_RTEE;
  if (is(true, false, true, true)) return ACS_BTEE;
  if (is(false, true, true, true)) return ACS_TTEE;
  return ACS_PLUS;
}

// The line-drawing character a terminal without Unicode has for a glyph, if any.
std::optional<chtype> AlternateCharacter(char32_t glyph) {
  switch (glyph) {
    case U'♦':
      return ACS_DIAMOND;
    case U'•':
    case U'∙':
    case U'·':
      return ACS_BULLET;
    case U'►':
    case U'→':
      return ACS_RARROW;
    case U'◄':
    case U'←':
      return ACS_LARROW;
    case U'↑':
    case U'▲':
      return ACS_UARROW;
    case U'↓':
    case U'▼':
      return ACS_DARROW;
    case U'£':
      return ACS_STERLING;
    case U'░':
    case U'▒':
    case U'▓':
      return ACS_CKBOARD;
    case U'█':
      return ACS_BLOCK;
    case U'π':
      return ACS_PI;
    case U'±':
      return ACS_PLMINUS;
    case U'≥':
      return ACS_GEQUAL;
    case U'≤':
      return ACS_LEQUAL;
    case U'°':
      return ACS_DEGREE;
    default:
      return std::nullopt;
  }
}

// A code page 437 glyph for a terminal that only has ASCII and line drawing.
chtype NarrowGlyph(std::uint8_t code) {
  if (const auto arms = Cp437BoxArms(code)) return LineDrawing(*arms);
  if (const auto alternate = AlternateCharacter(Cp437ToUnicode(code))) return *alternate;
  return static_cast<unsigned char>(Cp437AsciiStandIn(code));
}

// A glyph the terminal shows in one column; anything else as its stand-in.
wchar_t WideGlyph(std::uint8_t code) {
  const auto character = static_cast<wchar_t>(Cp437ToUnicode(code));
  if (character < 0x20 || character == 0x7F || wcwidth(character) != 1) {
    return static_cast<wchar_t>(Cp437AsciiStandIn(code));
  }
  return character;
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
  for (int code = 0; code < 256; ++code) {
    glyphs_.at(static_cast<std::size_t>(code)) = WideGlyph(static_cast<std::uint8_t>(code));
  }
}

void CellLook::UseColours(int colourCount, int pairCount) {
  colours_ = true;
  colourCount_ = colourCount;
  pairCount_ = pairCount;
}

short CellLook::PairFor(int foreground, int background) {
  const short cursesForeground = CursesColour(foreground, colourCount_);
  const short cursesBackground = CursesColour(background, colourCount_);
  short& pair = pairs_.at(static_cast<std::size_t>(cursesForeground * 8 + cursesBackground));
  if (pair != 0) return pair;
  if (nextPair_ >= pairCount_ || init_pair(nextPair_, cursesForeground, cursesBackground) != OK) {
    pair = -1;
  } else {
    pair = nextPair_++;
  }
  return pair;
}

void CellLook::Draw(int column, int row, Cell cell, std::uint8_t videoMode) {
  CellStyle style = StyleFor(cell.attribute, videoMode, colours_);
  short pair = style.coloured ? PairFor(style.foreground, style.background) : 0;
  if (pair < 0) {
    style = StyleFor(cell.attribute, videoMode, false);
    pair = 0;
  }
  const std::uint8_t code = style.invisible ? std::uint8_t{' '} : cell.character;
  const attr_t attributes = VideoAttributes(style);
  if (utf8_) {
    const std::array<wchar_t, 2> text = {glyphs_.at(code), L'\0'};
    cchar_t glyph{};
    setcchar(&glyph, text.data(), attributes, pair, nullptr);
    // Stored as it is: every glyph is printable and one column wide already,
    // so mvadd_wch's own checks (one more locale lookup) and its cursor
    // advance, which PlaceCursor overrides anyway, would buy nothing.
    mvadd_wchnstr(row - 1, column - 1, &glyph, 1);
  } else {
    mvaddch(row - 1, column - 1,
            NarrowGlyph(code) | attributes | static_cast<chtype>(COLOR_PAIR(pair)));
  }
}

}  // namespace formpad::terminal
