#pragma once

#include "platform/exit_chain.h"
#include "platform/pc_only_state.h"
#include "platform/text_screen.h"

namespace formpad {

// The cursor's shape tells insert mode (tall) from overwrite mode (short).
// The shape found at start-up is given back when the program ends.
class CursorShapeControl {
 public:
  CursorShapeControl(TextScreen& screen, PcOnlyState& pc, ExitChain& exitChain)
      : screen_(screen), pc_(pc), exitChain_(exitChain) {}

  void InitCursorShape();
  void ToggleInsertMode(bool& insertMode);

 private:
  void RestoreCursorShape();
  void SetShortCursor();
  void SetTallCursor();
  // The BIOS reports the shape it keeps in its data-area word, and writes
  // every shape it is given there.
  CursorShape GetCursorShape() const;
  void SetCursorShape(CursorShape shape);

  TextScreen& screen_;
  PcOnlyState& pc_;
  ExitChain& exitChain_;
  CursorShape savedCursorShape_{};
};

}  // namespace formpad
