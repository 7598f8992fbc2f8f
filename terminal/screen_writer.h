#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/cell_look.h"
#include "terminal/terminal_capabilities.h"

namespace formpad::terminal {

// The bytes that draw on the terminal, made from its terminfo entry's
// strings and kept in memory until Flush() sends them in one
// write: one update is one packet over ssh, and start-up one write. It knows
// where the terminal's cursor is and which style is set, so a keystroke's
// update is its cells and the shortest move: a Backspace at a field's end is
// cub1, the blank, cub1. Padding in the entry's strings is left out; no
// terminal this runs on waits for it, and it would show as text.
class ScreenWriter {
 public:
  // Output goes to fd. Padding is taken out of every string here.
  ScreenWriter(int fd, TerminalCapabilities terminal);

  void SetSize(int rows, int columns);
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  // The colours the terminal can set (0 where it sets none).
  int Colours() const { return colours_; }
  // The entry's line-drawing map (acsc): pairs of a VT100 line-drawing
  // letter and what this terminal shows it with, after smacs; empty where it
  // has no way into line drawing.
  const std::string& LineDrawingMap() const { return terminal_.lineDrawingMap; }

  // The terminal's state at the start: no scroll region, no insert mode,
  // wrapping at the margin, line drawing ready; nothing else is assumed.
  void Initialise();
  // The whole window blank in the default style, the cursor top left.
  void Clear();
  // Blanks from the cell to the end of its row, in the default style; false,
  // with nothing sent, where the terminal has no way to.
  bool ClearToLineEnd(int row, int column);
  // One cell, 0-based. A cell in the window's last column leaves the cursor
  // in a place terminals disagree on, so the next move is an absolute one;
  // where writing the window's last cell would scroll it, that cell is left.
  void Put(int row, int column, const CellStyle& style, const Glyph& glyph);
  // Plain text in one style, for notices; nothing past the window's edge.
  void Text(int row, int column, std::string_view text, const CellStyle& style);
  void MoveTo(int row, int column);
  // Capability strings and mode settings that neither move the cursor nor
  // change the style, their padding taken out.
  void Send(std::string_view bytes);
  // Someone else had the terminal: the cursor and the style are not known.
  void Forget();
  // Sends everything kept, in one write where the terminal takes it.
  void Flush();

 private:
  void SetStyle(const CellStyle& style);
  void SetLineDrawing(bool on);
  std::string StyleSequence(const CellStyle& style) const;
  const std::string& CachedStyle(const CellStyle& style);

  int fd_;
  TerminalCapabilities terminal_;
  int rows_ = 24;
  int columns_ = 80;
  int colours_ = 0;

  std::string out_;
  bool positionKnown_ = false;
  int row_ = 0;
  int column_ = 0;
  bool styleKnown_ = false;
  CellStyle style_;
  bool lineDrawing_ = false;
  std::vector<std::pair<CellStyle, std::string>> styles_;
};

}  // namespace formpad::terminal
