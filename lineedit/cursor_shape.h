#pragma once

#include "platform/exit_chain.h"
#include "platform/text_screen.h"

namespace formpad {

// The cursor's shape tells insert mode (tall) from overwrite mode (short).
// The shape found at start-up is given back when the program ends.
class CursorShapeControl {
 public:
  CursorShapeControl(TextScreen& screen, ExitChain& exitChain)
      : screen_(screen), exitChain_(exitChain) {}

  void InitCursorShape();
  void RestoreCursorShape();
  void SetShortCursor();
  void SetTallCursor();
  void ToggleInsertMode(bool& insertMode);

  // The BIOS reports the shape it keeps in its data-area word.
  CursorShape GetCursorShape() const;
  void SetCursorShape(CursorShape shape) { screen_.SetCursorShape(shape); }
  CursorShape SavedCursorShape() const { return savedCursorShape_; }

 private:
  TextScreen& screen_;
  ExitChain& exitChain_;
  CursorShape savedCursorShape_{};
};

}  // namespace formpad
