#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "form/field_text.h"
#include "lineedit/cursor_shape.h"

namespace formpad {

// Shown for every blank position of the field being edited, so the operator
// sees the field's whole width.
inline constexpr char kBlankMark = '\xB1';

// The two toggles of the line editor. They belong to the run, not to a field:
// the first ^J of the run justifies right, the next one left, wherever it is
// pressed; the first ^U makes lower case.
struct LineEditorToggles {
  bool justifyToggle = true;  // after a flip: false justifies right, true left
  bool caseToggle = false;    // after a flip: true lower case, false upper case
};

// The one-line editor every field is typed in.
class LineEditor {
 public:
  LineEditor(Console& console, CursorShapeControl& cursorShape, LineEditorToggles& toggles)
      : console_(console), cursorShape_(cursorShape), toggles_(toggles) {}

  // Edits value in place at the cursor's position, within width positions,
  // until Enter, Esc or an extended key it does not handle itself. The value
  // comes back filled out with spaces to exactly width characters; lastKey
  // is 0 for Esc, 1 for Enter, otherwise the ending key's scan code; the
  // cursor is left on the field's first column.
  void EditField(FieldText& value, int width, bool& insertMode, std::uint16_t& lastKey);

 private:
  struct Edit;
  bool HandleCharacter(Edit& edit, std::uint8_t character, bool insertMode);
  bool HandleExtended(Edit& edit, std::uint8_t scanCode, bool& insertMode);
  void ShowWorkLine(const Edit& edit);
  void WordRight(Edit& edit);
  void WordLeft(Edit& edit);
  void EraseWordRight(Edit& edit);
  void JustifyLeft(Edit& edit);
  void JustifyRight(Edit& edit);
  void ToggleCase(Edit& edit);

  Console& console_;
  CursorShapeControl& cursorShape_;
  LineEditorToggles& toggles_;
};

}  // namespace formpad
