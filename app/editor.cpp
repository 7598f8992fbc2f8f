#include "app/program.h"
#include "print/print_menu.h"

namespace formpad {

void Program::RunEditor() {
  // StartEditor clears quitRequested, so it has to run before the loop tests it.
  StartEditor();
  editor_.currentScreen = 1;
  GoFirstField();
  while (!editor_.quitRequested) {
    PaintScreen();
    while (!editor_.redrawPending) {
      console_.Screen().GoToXY(kFieldColumn, editor_.currentRow);
      // Fields count from 1, so the row two below kFirstFieldRow is field 3.
      editor_.currentField = editor_.currentRow - kFirstFieldRow + 1;
      EditCurrentField();
      // The tick comes before the dispatch, which may change currentScreen and so the field that
      // is looked up.
      ApplyCheckBoxRule();
      DispatchKey();
    }
  }
  console_.RestoreCtrlCVector();
}

// Word of print jobs that ended comes while a field is edited: the command
// line is up then and row 24 is free, where in a menu, a prompt or a
// message the row may hold something the operator needs.
void Program::EditCurrentField() {
  const KeyWaitCompanionScope news(console_, printer_);
  FieldText& value = form_.values.At(editor_.currentScreen, editor_.currentField);
  editor_.lastEnd =
      lineEditor_.EditField(value, FieldLength(editor_.currentScreen, editor_.currentField));
}

// Whatever is typed into a check box ticks it; only a space leaves it clear.
void Program::ApplyCheckBoxRule() {
  // A length of 1 is what marks a field as a check box.
  if (FieldLength(editor_.currentScreen, editor_.currentField) != 1) return;
  FieldText& value = form_.values.At(editor_.currentScreen, editor_.currentField);
  if (value.Text() == " ") return;
  value = "X";
  console_.Write("X\b");
}

void Program::DispatchKey() {
  switch (editor_.lastEnd.kind) {
    case EditEnd::Kind::kEsc:
      Quit();
      break;
    case EditEnd::Kind::kEnter:
      MoveDown();
      break;
    case EditEnd::Kind::kExtendedKey:
      DispatchExtendedKey(editor_.lastEnd.scanCode);
      break;
  }
}

void Program::DispatchExtendedKey(std::uint8_t scanCode) {
  switch (scanCode) {
    case scan::kQ:
      Quit();
      break;
    case scan::kDown:
      MoveDown();
      break;
    case scan::kUp:
      MoveUp();
      break;
    case scan::kPgUp:
      GoPreviousScreen(false);
      break;
    case scan::kPgDn:
      GoNextScreen(false);
      break;
    case scan::kCtrlPgUp:
      GoPreviousScreen(true);
      break;
    case scan::kCtrlPgDn:
      GoNextScreen(true);
      break;
    case scan::kCtrlHome:
      GoFirstField();
      break;
    case scan::kCtrlEnd:
      GoLastField();
      break;
    case scan::kH:
    case scan::kF1:
      HelpViewer();
      ShowCommandLine();
      break;
    case scan::kP:
      // The print menu lives below the editor, so the editor puts its own
      // command line back.
      PrintMenu(console_, printer_, form_.values);
      ShowCommandLine();
      break;
    case scan::kE:
      EraseMenu();
      break;
    case scan::kM:
      Mark();
      break;
    case scan::kC:
      CopyMenu();
      break;
    default:
      break;  // no command: the same field is edited again
  }
}

void Program::MoveDown() {
  ++editor_.currentRow;
  // The row is now one past the last field. On the last screen GoNextScreen puts it back on that
  // field.
  if (editor_.currentRow == kFirstFieldRow + FieldCount(editor_.currentScreen)) {
    GoNextScreen(false);
  }
}

// Above field 1 is the screen before; on screen 1 that stops on the Void box
// with a beep, as PgUp does.
void Program::MoveUp() {
  --editor_.currentRow;
  if (editor_.currentRow < kFirstFieldRow) GoPreviousScreen(false);
}

void Program::GoFirstField() {
  // Screen 1 opens on field 3; its first two fields are reached by moving up.
  editor_.currentRow = kFirstFieldRow + (editor_.currentScreen == 1 ? 2 : 0);
}

void Program::GoLastField() {
  editor_.currentRow = kFirstFieldRow + FieldCount(editor_.currentScreen) - 1;
}

void Program::GoPreviousScreen(bool toFirst) {
  if (editor_.currentScreen == 1) {
    // This also brings back a row that MoveUp has taken above field 1.
    editor_.currentRow = kFirstFieldRow;
    console_.ShortBeep();
    return;
  }
  // From screen 3, true leads to screen 1 and false to screen 2.
  editor_.currentScreen = toFirst ? 1 : editor_.currentScreen - 1;
  GoFirstField();
  editor_.redrawPending = true;
}

void Program::GoNextScreen(bool toLast) {
  if (editor_.currentScreen == kScreenCount) {
    GoLastField();
    console_.ShortBeep();
    return;
  }
  editor_.currentScreen = toLast ? kScreenCount : editor_.currentScreen + 1;
  GoFirstField();
  editor_.redrawPending = true;
}

}  // namespace formpad
