#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace formpad {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 0x07;

  friend bool operator==(const Cell&, const Cell&) = default;
};

struct CursorShape {
  std::uint8_t startLine = 6;
  std::uint8_t endLine = 7;

  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

inline constexpr std::uint8_t kColourTextMode = 3;
inline constexpr std::uint8_t kMonochromeTextMode = 7;

// The PC's 80x25 text screen as the console and the video BIOS present it:
// cells of character and attribute, a window that positions, clearing,
// wrapping and scrolling refer to, the cursor, the current attribute, the
// video mode and the cursor shape. It only stores; presenting it is the job
// of whoever watches Version() and RowVersion().
class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  TextScreen();

  // Window in 1-based screen coordinates; an impossible rectangle is ignored.
  // The cursor goes to the window's top-left corner.
  void SetWindow(int left, int top, int right, int bottom);
  void ClearWindow();
  void ClearToEndOfLine();
  // Window-relative, 1-based; a position outside the window is ignored.
  void GoToXY(int column, int row);
  int WhereX() const { return cursorColumn_ - windowLeft_ + 1; }
  int WhereY() const { return cursorRow_ - windowTop_ + 1; }

  // Writes at the cursor in the current attribute, wrapping at the window's
  // right edge and scrolling at its bottom. Codes 8 (backspace), 10 (line
  // feed) and 13 (carriage return) move the cursor; every other code is a
  // glyph.
  void Write(std::string_view text);
  void WriteChar(std::uint8_t character);
  void EndLine();

  std::uint8_t Attribute() const { return attribute_; }
  void SetAttribute(std::uint8_t attribute) { attribute_ = attribute; }

  std::uint8_t VideoMode() const { return videoMode_; }
  void SetVideoMode(std::uint8_t mode);

  // The hardware cursor's shape. The BIOS word it is reported from is
  // PC-only state (platform/pc_only_state.h).
  CursorShape HardwareCursorShape() const { return hardwareShape_; }
  void SetCursorShape(CursorShape shape);

  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }
  // Screen-absolute, 1-based cursor position, for presenters.
  int CursorColumn() const { return cursorColumn_; }
  int CursorRow() const { return cursorRow_; }
  // Changes with every write, so a presenter can skip an unchanged screen.
  std::uint64_t Version() const { return version_; }
  // Changes whenever a cell of the row (1-based) may have, so a presenter can
  // skip the rows a keystroke left alone.
  std::uint64_t RowVersion(int row) const {
    return rowVersions_[static_cast<std::size_t>(row - 1)];
  }
  // Puts a cell directly, as the screen was found at start-up.
  void Poke(int column, int row, Cell cell);
  // Screen-absolute cursor placement, as the terminal's cursor was found.
  void PlaceCursor(int column, int row);

 private:
  static std::size_t Index(int column, int row) {
    return static_cast<std::size_t>((row - 1) * kColumns + (column - 1));
  }
  void PutGlyph(std::uint8_t character);
  void LineFeed();
  void ScrollWindowUp();
  void Touch() { ++version_; }
  void TouchRows(int top, int bottom);

  std::array<Cell, kColumns * kRows> cells_{};
  int windowLeft_ = 1;
  int windowTop_ = 1;
  int windowRight_ = kColumns;
  int windowBottom_ = kRows;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
  std::uint8_t attribute_ = 0x07;
  std::uint8_t videoMode_ = kColourTextMode;
  CursorShape hardwareShape_{};
  std::uint64_t version_ = 0;
  std::array<std::uint64_t, kRows> rowVersions_{};
};

}  // namespace formpad
