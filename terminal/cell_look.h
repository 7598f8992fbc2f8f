#pragma once

#include <array>
#include <cstdint>

#include "platform/text_screen.h"

namespace formpad::terminal {

// How one attribute byte looks on a terminal: video attributes, and, when the
// terminal's default colours will not do, the PC palette colours (foreground
// 0-15, background 0-7) to draw it in.
struct CellStyle {
  bool reverse = false;
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool invisible = false;
  bool coloured = false;
  int foreground = 7;
  int background = 0;

  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// The attribute the program starts with (07h) keeps the terminal's own
// colours, and its reverse (70h) is reverse video, so the screen fits the
// user's terminal; other combinations need colours, or reverse video where
// the background is the lighter of the two when the terminal has none.
// Monochrome mode (7) knows only normal, underline, reverse and invisible.
CellStyle StyleFor(std::uint8_t attribute, std::uint8_t videoMode, bool terminalHasColours);

// The curses colour number of PC palette colour 0-15. The PC counts blue as
// 1 and red as 4, curses the other way round; bright colours need a terminal
// with 16 of them and fall back to their dark half otherwise.
short CursesColour(int pcColour, int terminalColours);

enum class CursorLook { kHidden, kBlock, kUnderline };

// A shape of four scan lines or more (its end three or more below its start)
// is the insert cursor and shows as a block; a shorter one is the usual
// underline. Bit 5 of the start line, or a start below the end, switches the
// PC's cursor off.
CursorLook LookOf(CursorShape shape);

// Cells of the PC's screen put on ncurses' standard screen: each code page
// 437 byte as its Unicode character where the terminal takes UTF-8 and shows
// it in one column, else as a line-drawing character or an ASCII stand-in;
// each attribute as its style, in colour pairs made as they are first needed.
class CellLook {
 public:
  explicit CellLook(bool utf8);

  // The terminal's colours and colour pairs as start_color() found them;
  // until this is told, every cell shows without colour.
  void UseColours(int colourCount, int pairCount);
  // Puts the cell at the screen's 1-based column and row.
  void Draw(int column, int row, Cell cell, std::uint8_t videoMode);

 private:
  // The pair of two PC colours, or -1 where the terminal ran out of pairs.
  short PairFor(int foreground, int background);

  bool utf8_;
  bool colours_ = false;
  int colourCount_ = 0;
  int pairCount_ = 0;
  short nextPair_ = 1;
  // Curses pair per curses foreground (16) and background (8); 0 until made,
  // -1 where the terminal ran out of pairs.
  std::array<short, 16 * 8> pairs_{};
  std::array<wchar_t, 256> glyphs_{};
};

}  // namespace formpad::terminal
