#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "form/field_text.h"
#include "lineedit/cursor_shape.h"
#include "lineedit/edit_end.h"
#include "platform/cp437.h"

namespace formpad {

// Shown for every blank position of the field being edited, so the operator
// sees the field's whole width.
inline constexpr char kBlankMark = Cp437Glyph(U'▒');

// The two toggles of the line editor. They belong to the run, not to a field:
// the first ^J of the run justifies right, the next one left, wherever it is
// pressed; the first ^U makes lower case.
struct LineEditorToggles {
  bool justifyToggle = true;  // after a flip: false justifies right, true left
  bool caseToggle = false;    // after a flip: true lower case, false upper case
};

// The one-line editor every field is typed in. Insert mode is the run's, as
// the toggles are: Ins flips it in one field and it stays for the next.
class LineEditor {
 public:
  LineEditor(Console& console, CursorShapeControl& cursorShape, LineEditorToggles& toggles,
             bool& insertMode)
      : console_(console), cursorShape_(cursorShape), toggles_(toggles), insertMode_(insertMode) {}

  // Edits value in place at the cursor's position, within width positions,
  // until Enter, Esc or an extended key it does not handle itself, and tells
  // which. The value comes back filled out with spaces to exactly width
  // characters; the cursor is left on the field's first column.
  EditEnd EditField(FieldText& value, int width);

 private:
  struct Edit;
  bool HandleCharacter(Edit& edit, std::uint8_t character);
  bool HandleExtended(Edit& edit, std::uint8_t scanCode);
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
  bool& insertMode_;
};

}  // namespace formpad
