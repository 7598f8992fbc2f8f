#pragma once

#include <array>
#include <string_view>

#include "platform/printer_port.h"
#include "platform/text_screen.h"
#include "terminal/terminal_input.h"
#include "terminal/terminal_speaker.h"

namespace formpad::terminal {

// What the user sees and may do while a print job holds the program up (a
// spooler command that does not end, a printer that takes no bytes): row 24
// says which port is printing and that Esc abandons the job. The notice is
// written onto the PC's screen like any other text, so the display shows it,
// and the row is given back as it was once the job is over. Every other key
// typed meanwhile is dropped with the bell: the program cannot act on it
// until the job is over, and by then it would act on what the user no longer
// sees.
class PrintingNotice final : public PrinterWaitWatch {
 public:
  static constexpr int kRow = 24;

  PrintingNotice(TextScreen& screen, TerminalInput& input, TerminalBell& bell)
      : screen_(screen), input_(input), bell_(bell) {}

  bool Abandon(std::string_view portName) override;
  void JobOver() override;

 private:
  void Show(std::string_view portName);
  bool EscTyped();

  TextScreen& screen_;
  TerminalInput& input_;
  TerminalBell& bell_;
  std::array<Cell, TextScreen::kColumns> savedRow_{};
  bool shown_ = false;
};

}  // namespace formpad::terminal
