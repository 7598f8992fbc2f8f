#include "print/printer.h"

#include <string>

namespace formpad {

void Printer::InitPrinter() {
  settings_.printerNumber = 1;
  OpenStream(1);
  settings_.leftMargin = 4;
}

void Printer::SelectPrinter(std::int16_t number) {
  if (const int code = ports_.Close(); code != 0) exitChain_.RuntimeError(code);
  OpenStream(number);
}

void Printer::OpenStream(std::int16_t number) {
  const std::string deviceName = "LPT" + std::to_string(number);
  if (const int code = ports_.Open(deviceName); code != 0) exitChain_.RuntimeError(code);
}

}  // namespace formpad
