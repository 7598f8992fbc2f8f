#include "console/console.h"

namespace formpad {

void Console::StartConsole() {
  TextScreen& screen = Screen();
  const std::uint8_t mode = screen.VideoMode();
  if (mode > kColourTextMode && mode != kMonochromeTextMode) screen.SetVideoMode(kColourTextMode);
  const int column = screen.CursorColumn();
  const int row = screen.CursorRow();
  screen.SetWindow(1, 1, TextScreen::kColumns, TextScreen::kRows);
  screen.PlaceCursor(column, row);
  screen.SetAttribute(screen.At(column, row).attribute & 0x7F);
  platform_.pcOnly.breakVectors.breakChecking = true;
  platform_.pcOnly.breakVectors.ctrlBreak = BreakHandler::kConsoleHandler;
}

void Console::InitAttributeRestore() {
  startupAttribute_ = Screen().Attribute();
  platform_.exitChain.Install([this] { Screen().SetAttribute(startupAttribute_); });
}

// Ctrl-C is handed to the Ctrl-Break handler, which does nothing while break
// checking is off, so neither key ends the program in the middle of a form.
void Console::InitBreakHandling() {
  PcOnlyState& pc = platform_.pcOnly;
  pc.breakVectors.breakChecking = false;
  pc.savedCtrlC = pc.breakVectors.ctrlC;
  pc.breakVectors.ctrlC = pc.breakVectors.ctrlBreak;
}

void Console::RestoreCtrlCVector() {
  platform_.pcOnly.breakVectors.ctrlC = platform_.pcOnly.savedCtrlC;
}

}  // namespace formpad
