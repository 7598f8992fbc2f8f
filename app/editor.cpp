#include "app/program.h"

namespace formpad {
namespace {

// How an edit ended, as the editor reports it: 0 for Esc, 1 for Enter,
// otherwise the ending key's scan code.
constexpr std::uint16_t kEscEnding = 0;
constexpr std::uint16_t kEnterEnding = 1;

}  // namespace

void Program::RunEditor() {
  StartEditor();
  editor_.currentScreen = 1;
  GoFirstField();
  while (!editor_.quitRequested) {
    PaintScreen();
    while (!editor_.redrawPending) {
      console_.Screen().GoToXY(kFieldColumn, editor_.currentRow);
      editor_.currentField = static_cast<std::uint8_t>(editor_.currentRow - kFirstFieldRow + 1);
      editor_.lastKey = ReadEndingKey();
      DispatchKey();
    }
  }
  console_.RestoreCtrlCVector();
}

// Until fields can be edited, a key only ends the "edit" when it is Enter,
// Esc or an extended key; everything typed is ignored.
std::uint16_t Program::ReadEndingKey() {
  for (;;) {
    const KeyStroke key = console_.ReadKeyStroke();
    if (key.character == kEscChar) return kEscEnding;
    if (key.character == kEnterChar) return kEnterEnding;
    if (key.character == 0) return key.scanCode;
  }
}

void Program::DispatchKey() {
  switch (editor_.lastKey) {
    case kEscEnding:
    case scan::kQ:
      Quit();
      break;
    case scan::kPgUp:
      GoPreviousScreen(false);
      break;
    case scan::kPgDn:
      GoNextScreen(false);
      break;
    default:
      break;
  }
}

void Program::GoFirstField() {
  editor_.currentRow =
      static_cast<std::uint8_t>(kFirstFieldRow + (editor_.currentScreen == 1 ? 2 : 0));
}

void Program::GoLastField() {
  editor_.currentRow =
      static_cast<std::uint8_t>(kFirstFieldRow + FieldCount(editor_.currentScreen) - 1);
}

void Program::GoPreviousScreen(bool toFirst) {
  if (editor_.currentScreen == 1) {
    editor_.currentRow = kFirstFieldRow;
    console_.ShortBeep();
    return;
  }
  editor_.currentScreen = toFirst ? 1 : static_cast<std::uint8_t>(editor_.currentScreen - 1);
  GoFirstField();
  editor_.redrawPending = true;
}

void Program::GoNextScreen(bool toLast) {
  if (editor_.currentScreen == kScreenCount) {
    GoLastField();
    console_.ShortBeep();
    return;
  }
  editor_.currentScreen =
      toLast ? kScreenCount : static_cast<std::uint8_t>(editor_.currentScreen + 1);
  GoFirstField();
  editor_.redrawPending = true;
}

void Program::Quit() {
  console_.ClearRegion(ScreenRegion::kStatus);
  if (!ConfirmQuit()) {
    ShowCommandLine();
    return;
  }
  editor_.redrawPending = true;
  editor_.quitRequested = true;
  console_.ClearRegion(ScreenRegion::kStatus);
  console_.ClearRegion(ScreenRegion::kData);
}

bool Program::ConfirmQuit() {
  console_.ReverseVideoOn();
  console_.WriteTested(" Quit? ");
  console_.ReverseVideoOff();
  console_.WriteTested(" (y/[n])");
  const std::uint8_t answer = console_.ReadChar();
  // An extended key's scan code must not be left behind for the editor.
  if (answer == 0) console_.ReadChar();
  return answer == 'Y' || answer == 'y';
}

}  // namespace formpad
