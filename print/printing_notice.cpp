#include "print/printing_notice.h"

#include <string>

#include "platform/us_keyboard.h"

namespace formpad {

// The notice in the look of the program's menus: the key to press in reverse
// video, the rest as the screen's text. It is put straight into the row's
// cells, so the job's wait moves neither the cursor nor the window.
bool PrintingNotice::Abandon(std::string_view portName) {
  if (!covered_) {
    const std::string notice = "Printing on " + std::string(portName) + " -- \\!Esc\\! abandons";
    covered_ = console_.PutMarkupOnRow(kRow, MarkupStyle::kReverse, notice);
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
