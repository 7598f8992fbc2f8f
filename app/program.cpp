#include "app/program.h"

namespace formpad {

Program::Program(Platform platform, int startMargin)
    : platform_(platform),
      console_(platform),
      cursor_(platform.screen, platform.pcOnly, platform.exitChain),
      printer_(platform.printers, platform.exitChain, startMargin),
      printingNotice_(console_),
      lineEditor_(console_, cursor_, toggles_, insertMode_) {
  platform_.printers.SetWaitWatch(&printingNotice_);
}

std::vector<std::string> Program::RunSummaryLines() {
  if (printer_.Record().Forms().empty()) return {};
  printer_.UpdateRecord();
  return RunSummary(printer_.Record());
}

// The ports outlive the program; a job cut short by the program's end must
// not reach a notice that is gone.
Program::~Program() {
  platform_.printers.SetWaitWatch(nullptr);
}

int Program::Run() {
  StartUp();
  RunEditor();
  platform_.exitChain.RunHandlers();
  return 0;
}

// The order matters: the attribute restore is installed before the cursor
// shape's, so at the end the cursor shape comes back first and the attribute
// last, and a printer that cannot be opened already finds the attribute
// restore in place.
void Program::StartUp() {
  console_.StartConsole();
  console_.InitAttributeRestore();
  console_.InitBreakHandling();
  console_.DetectVideoSegment();
  console_.SpeakerOff();
  printer_.InitPrinter();
  cursor_.InitCursorShape();
}

}  // namespace formpad
