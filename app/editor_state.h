#pragma once

#include <cstdint>

namespace formpad {

// Where the editor is and what it must do next.
struct EditorState {
  int currentScreen = 1;
  int currentRow = 3;          // data-region row of the field being edited
  int currentField = 1;        // follows currentRow before every edit
  std::uint16_t lastKey = 0;   // 0 Esc, 1 Enter, else the ending key's scan code
  bool redrawPending = false;  // the data screen must be painted again
  bool quitRequested = false;
};

}  // namespace formpad
