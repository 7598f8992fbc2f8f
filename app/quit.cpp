#include "app/program.h"

#include <string>

namespace formpad {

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
  // The question's words stay as they are; what Quit would leave behind is
  // told on the row below them.
  if (const std::string note = printer_.QuitNote(); !note.empty()) {
    console_.NoteUntilNextKey(RegionOf(ScreenRegion::kStatus).bottom, ShowableReason(note));
  }
  const std::uint8_t answer = console_.ReadChar();
  // An extended key's scan code must not be left behind for the editor.
  if (answer == 0) console_.ReadChar();
  return answer == 'Y' || answer == 'y';
}

}  // namespace formpad
