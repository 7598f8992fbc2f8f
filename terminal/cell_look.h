#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

// A cell's character as the terminal is sent it: its bytes (UTF-8, or one
// byte), and whether they are to be shown from the terminal's line-drawing
// set (smacs).
struct Glyph {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;
  bool lineDrawing = false;

  std::string_view Text() const { return {bytes.data(), length}; }
  friend bool operator==(const Glyph&, const Glyph&) = default;
};

// How a cell of the PC's screen looks on the terminal: each code page 437
// byte as its Unicode character where the terminal takes UTF-8 and shows it
// in one column, else as a line-drawing character or an ASCII stand-in; each
// attribute as its style.
class CellLook {
 public:
  explicit CellLook(bool utf8);

  // What the terminal can show: its colours (0 for none; until this is
  // told, every cell shows without colour) and its line-drawing map (acsc,
  // see ScreenWriter), which only a terminal without UTF-8 is drawn with.
  void UseTerminal(int colourCount, std::string_view lineDrawingMap);
  CellStyle StyleOf(Cell cell, std::uint8_t videoMode) const;
  const Glyph& GlyphOf(Cell cell, std::uint8_t videoMode) const;

 private:
  bool utf8_;
  int colourCount_ = 0;
  std::array<Glyph, 256> glyphs_{};
};

}  // namespace formpad::terminal
