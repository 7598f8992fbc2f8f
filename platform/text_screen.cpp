/*
 * Keeps a grid of character cells in memory and changes it as console output would. Text runs from
 * Write through WriteChar to PutGlyph or LineFeed, and a line feed on the window's last row
 * scrolls the window. Window edges and cursor are held in absolute screen coordinates, which
 * GoToXY works out from window-relative ones. Cell changes go through TouchRows, and cursor,
 * window and mode changes through Touch, which leaves the row versions alone.
 */
#include "platform/text_screen.h"

#include <algorithm>

namespace formpad {

TextScreen::TextScreen() = default;

void TextScreen::SetWindow(int left, int top, int right, int bottom) {
  // Checked before anything is stored, so a refused rectangle leaves the old window and cursor
  // whole.
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) {
    return;
  }
  windowLeft_ = left;
  windowTop_ = top;
  windowRight_ = right;
  windowBottom_ = bottom;
  cursorColumn_ = left;
  cursorRow_ = top;
  Touch();
}

void TextScreen::ClearWindow() {
  for (int row = windowTop_; row <= windowBottom_; ++row) {
    for (int column = windowLeft_; column <= windowRight_; ++column) {
      cells_[Index(column, row)] = Cell{' ', attribute_};
    }
  }
  cursorColumn_ = windowLeft_;
  cursorRow_ = windowTop_;
  TouchRows(windowTop_, windowBottom_);
}

void TextScreen::ClearToEndOfLine() {
  for (int column = cursorColumn_; column <= windowRight_; ++column) {
    cells_[Index(column, cursorRow_)] = Cell{' ', attribute_};
  }
  TouchRows(cursorRow_, cursorRow_);
}

void TextScreen::GoToXY(int column, int row) {
  // With the window's left edge at 10, column 3 becomes 10 + 3 - 1 = 12.
  const int absoluteColumn = windowLeft_ + column - 1;
  const int absoluteRow = windowTop_ + row - 1;
  if (column < 1 || row < 1 || absoluteColumn > windowRight_ || absoluteRow > windowBottom_) {
    return;
  }
  cursorColumn_ = absoluteColumn;
  cursorRow_ = absoluteRow;
  Touch();
}

void TextScreen::Write(std::string_view text) {
  for (const char character : text) WriteChar(static_cast<std::uint8_t>(character));
}

void TextScreen::WriteChar(std::uint8_t character) {
  switch (character) {
    case 8:
      if (cursorColumn_ > windowLeft_) --cursorColumn_;
      break;
    // The column stays; code 13 has to bring it back to the left edge.
    case 10:
      LineFeed();
      break;
    case 13:
      cursorColumn_ = windowLeft_;
      break;
    default:
      PutGlyph(character);
      break;
  }
  Touch();
}

void TextScreen::EndLine() {
  cursorColumn_ = windowLeft_;
  LineFeed();
  Touch();
}

void TextScreen::SetVideoMode(std::uint8_t mode) {
  videoMode_ = mode;
  Touch();
}

void TextScreen::SetCursorShape(CursorShape shape) {
  hardwareShape_ = shape;
  Touch();
}

void TextScreen::Poke(int column, int row, Cell cell) {
  if (column < 1 || row < 1 || column > kColumns || row > kRows) return;
  cells_[Index(column, row)] = cell;
  TouchRows(row, row);
}

void TextScreen::PlaceCursor(int column, int row) {
  cursorColumn_ = std::clamp(column, 1, kColumns);
  cursorRow_ = std::clamp(row, 1, kRows);
  Touch();
}

void TextScreen::PutGlyph(std::uint8_t character) {
  cells_[Index(cursorColumn_, cursorRow_)] = Cell{character, attribute_};
  TouchRows(cursorRow_, cursorRow_);
  if (cursorColumn_ < windowRight_) {
    ++cursorColumn_;
    return;
  }
  // Wraps at once, so a glyph in the window's bottom-right cell scrolls the window immediately.
  cursorColumn_ = windowLeft_;
  LineFeed();
}

void TextScreen::LineFeed() {
  if (cursorRow_ < windowBottom_) {
    ++cursorRow_;
  } else {
    ScrollWindowUp();
  }
}

void TextScreen::ScrollWindowUp() {
  // Top to bottom, so each row is read before it is overwritten; a one-row window is only blanked.
  for (int row = windowTop_; row < windowBottom_; ++row) {
    for (int column = windowLeft_; column <= windowRight_; ++column) {
      cells_[Index(column, row)] = cells_[Index(column, row + 1)];
    }
  }
  for (int column = windowLeft_; column <= windowRight_; ++column) {
    cells_[Index(column, windowBottom_)] = Cell{' ', attribute_};
  }
  TouchRows(windowTop_, windowBottom_);
}

void TextScreen::TouchRows(int top, int bottom) {
  // Counted up first, so the rows are stamped with a number no earlier change used.
  Touch();
  for (int row = top; row <= bottom; ++row) {
    rowVersions_[static_cast<std::size_t>(row - 1)] = version_;
  }
}

}  // namespace formpad
