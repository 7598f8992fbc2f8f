/*
 * Switches the cursor between short and tall with insert mode and gives the start-up shape back at
 * exit. Shapes are set through SetCursorShape, which updates both the screen and biosCursorWord;
 * GetCursorShape reads only that word.
 */
#include "lineedit/cursor_shape.h"

namespace formpad {
namespace {

constexpr std::uint16_t kColourShortWord = 0x0607;
constexpr std::uint16_t kMonochromeShortWord = 0x0B0C;
// Some BIOSes leave this start-up value behind; it would show no cursor.
constexpr std::uint16_t kBrokenWord = 0x0067;

}  // namespace

void CursorShapeControl::InitCursorShape() {
  // The word is corrected before it is saved, so the shape restored at exit is the corrected one.
  std::uint16_t& word = pc_.biosCursorWord;
  if (word == kColourShortWord && screen_.VideoMode() == kMonochromeTextMode) {
    word = kMonochromeShortWord;
  } else if (word == kBrokenWord) {
    word = kColourShortWord;
  }
  // The handler captures this, so the object must still exist when the exit chain runs.
  exitChain_.Install([this] { RestoreCursorShape(); });
  savedCursorShape_ = GetCursorShape();
}

void CursorShapeControl::RestoreCursorShape() {
  SetCursorShape(savedCursorShape_);
}

CursorShape CursorShapeControl::GetCursorShape() const {
  const std::uint16_t word = pc_.biosCursorWord;
  return {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFF)};
}

void CursorShapeControl::SetCursorShape(CursorShape shape) {
  screen_.SetCursorShape(shape);
  pc_.biosCursorWord = static_cast<std::uint16_t>(shape.startLine << 8 | shape.endLine);
}

void CursorShapeControl::SetShortCursor() {
  SetCursorShape(screen_.VideoMode() == kMonochromeTextMode ? CursorShape{11, 12}
                                                            : CursorShape{6, 7});
}

void CursorShapeControl::SetTallCursor() {
  SetCursorShape(screen_.VideoMode() == kMonochromeTextMode ? CursorShape{7, 12}
                                                            : CursorShape{4, 7});
}

// The caller's flag is flipped first, and the shape follows its new value.
void CursorShapeControl::ToggleInsertMode(bool& insertMode) {
  insertMode = !insertMode;
  if (insertMode) {
    SetTallCursor();
  } else {
    SetShortCursor();
  }
}

}  // namespace formpad
