#include "terminal/cell_look.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cwchar>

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
chtype LineDrawing(std::uint8_t code) {
  enum : unsigned { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
  // clang-format off
  static constexpr std::array<unsigned, 40> kShapes = {
      kUp | kDown, kUp | kDown | kLeft, kUp | kDown | kLeft, kUp | kDown | kLeft,  // 179-182
      kDown | kLeft, kDown | kLeft, kUp | kDown | kLeft, kUp | kDown,              // 183-186
      kDown | kLeft, kUp | kLeft, kUp | kLeft, kUp | kLeft,                        // 187-190
      kDown | kLeft, kUp | kRight, kUp | kLeft | kRight, kDown | kLeft | kRight,   // 191-194
      kUp | kDown | kRight, kLeft | kRight, kUp | kDown | kLeft | kRight,          // 195-197
      kUp | kDown | kRight, kUp | kDown | kRight, kUp | kRight, kDown | kRight,    // 198-201
      kUp | kLeft | kRight, kDown | kLeft | kRight, kUp | kDown | kRight,          // 202-204
      kLeft | kRight, kUp | kDown | kLeft | kRight, kUp | kLeft | kRight,          // 205-207
      kUp | kLeft | kRight, kDown | kLeft | kRight, kDown | kLeft | kRight,        // 208-210
      kUp | kRight, kUp | kRight, kDown | kRight, kDown | kRight,                  // 211-214
      kUp | kDown | kLeft | kRight, kUp | kDown | kLeft | kRight,                  // 215-216
      kUp | kLeft, kDown | kRight,                                                 // 217-218
  };
  // clang-format on
  switch (kShapes.at(static_cast<std::size_t>(code - 179))) {
    case kUp | kDown:
      return ACS_VLINE;
    case kLeft | kRight:
      return ACS_HLINE;
    case kDown | kRight:
      return ACS_ULCORNER;
    case kDown | kLeft:
      return ACS_URCORNER;
    case kUp | kRight:
      return ACS_LLCORNER;
    case kUp | kLeft:
      return ACS_LRCORNER;
    case kUp | kDown | kRight:
      return ACS_LTEE;
    case kUp | kDown | kLeft:
      return ACS_RTEE;
    case kUp | kLeft | kRight:
      return ACS_BTEE;
    case kDown | kLeft | kRight:
      return ACS_TTEE;
    default:
      return ACS_PLUS;
  }
}

// A code page 437 glyph for a terminal that only has ASCII and line drawing.
chtype NarrowGlyph(std::uint8_t code) {
  if (code >= 179 && code <= 218) return LineDrawing(code);
  switch (code) {
    case 4:
      return ACS_DIAMOND;
    case 7:
    case 249:
    case 250:
      return ACS_BULLET;
    case 16:
    case 26:
      return ACS_RARROW;
    case 17:
    case 27:
      return ACS_LARROW;
    case 24:
    case 30:
      return ACS_UARROW;
    case 25:
    case 31:
      return ACS_DARROW;
    case 156:
      return ACS_STERLING;
    case 176:
    case 177:
    case 178:
      return ACS_CKBOARD;
    case 219:
      return ACS_BLOCK;
    case 227:
      return ACS_PI;
    case 241:
      return ACS_PLMINUS;
    case 242:
      return ACS_GEQUAL;
    case 243:
      return ACS_LEQUAL;
    case 248:
      return ACS_DEGREE;
    default:
      break;
  }
  if (code >= 32 && code < 127) return code;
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
