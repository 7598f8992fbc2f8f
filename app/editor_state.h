#pragma once

#include "lineedit/edit_end.h"

namespace formpad {

// Where the editor is and what it must do next.
struct EditorState {
  int currentScreen = 1;
  int currentRow = 3;          // data-region row of the field being edited
  int currentField = 1;        // follows currentRow before every edit
  EditEnd lastEnd;             // what ended the last edit
  bool redrawPending = false;  // the data screen must be painted again
  bool quitRequested = false;
};

}  // namespace formpad
