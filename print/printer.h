#pragma once

#include <cstdint>

#include "platform/exit_chain.h"
#include "platform/printer_port.h"

namespace formpad {

struct PrinterSettings {
  std::int16_t printerNumber = 1;  // 1..3: LPT1..LPT3
  std::int16_t leftMargin = 4;     // spaces ahead of every printed line
};

// The printer in use: which port, the margin, and the stream every printed
// byte goes through.
class Printer {
 public:
  Printer(PrinterPorts& ports, ExitChain& exitChain) : ports_(ports), exitChain_(exitChain) {}

  void InitPrinter();
  void SelectPrinter(std::int16_t number);

  PrinterSettings& Settings() { return settings_; }
  const PrinterSettings& Settings() const { return settings_; }

 private:
  void OpenStream(std::int16_t number);

  PrinterPorts& ports_;
  ExitChain& exitChain_;
  PrinterSettings settings_;
};

}  // namespace formpad
