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
  platform_.breakVectors.breakChecking = true;
  platform_.breakVectors.ctrlBreak = BreakHandler::kConsoleHandler;
}

void Console::InitAttributeRestore() {
  startupAttribute_ = Screen().Attribute();
  platform_.exitChain.Install([this] { Screen().SetAttribute(startupAttribute_); });
}

void Console::InitBreakHandling() {
  BreakVectors& vectors = platform_.breakVectors;
  vectors.breakChecking = false;
  savedBreakVector_ = vectors.ctrlBreak;
  savedCtrlCVector_ = vectors.ctrlC;
  vectors.ctrlC = savedBreakVector_;
}

void Console::RestoreCtrlCVector() {
  platform_.breakVectors.ctrlC = savedCtrlCVector_;
}

}  // namespace formpad
