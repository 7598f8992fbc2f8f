#include "print/printing_notice.h"

#include <string>

#include "platform/us_keyboard.h"

namespace formpad {

// The notice in the look of the program's menus: the key to press in reverse
// video, the rest as the screen's text. It is put straight into the row's
// cells, so the job's wait moves neither the cursor nor the window. It says
// what Esc does now: before the scheduler has the job Esc gives it up, after
// it only the waiting for word of it.
bool PrintingNotice::Abandon(std::string_view portName, JobWaitPhase phase) {
  if (!covered_ || phase != shownPhase_) {
    const std::string notice =
        phase == JobWaitPhase::kSending
            ? "Printing on " + std::string(portName) + " -- \\!Esc\\! abandons"
            : "The scheduler has the job on " + std::string(portName) +
                  " -- \\!Esc\\! stops waiting; its end is told later";
    const RowCells under = console_.PutMarkupOnRow(kRow, MarkupStyle::kReverse, notice);
    if (!covered_) covered_ = under;
    shownPhase_ = phase;
  }
  return EscTyped();
}

// Keys typed in the last moment of the job are as much the job's as the rest,
// an Esc among them: there is no job left for it to abandon.
void PrintingNotice::JobOver() {
  if (!covered_) return;
  while (EscTyped()) {
  }
  console_.GiveBackRow(kRow, *covered_);
  covered_.reset();
}

// Takes every key typed so far: true at an Esc, the rest dropped with a beep.
bool PrintingNotice::EscTyped() {
  while (const std::optional<KeyStroke> key = console_.TypedKey()) {
    if (key->scanCode == scan::kEsc && key->character == kEscChar) return true;
    console_.ShortBeep();
  }
  return false;
}

}  // namespace formpad
