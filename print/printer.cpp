#include "print/printer.h"

#include <string>

namespace formpad {
namespace {

std::string PortName(int number) {
  return "LPT" + std::to_string(number);
}

}  // namespace

void Printer::InitPrinter() {
  settings_.printerNumber = 1;
  if (const int code = OpenStream(1); code != 0) exitChain_.RuntimeError(code);
  settings_.leftMargin = 4;
}

// A failure here is the operator's to see, not the end of the run: the typed
// form is still in memory and another port, or this one later, can print it.
// A failed close still lets the new port be opened, since the old stream is
// gone either way; its code is the one reported.
int Printer::SelectPrinter(int number) {
  const int closeCode = ports_.Close();
  openNumber_ = 0;
  const int openCode = OpenStream(number);
  return closeCode != 0 ? closeCode : openCode;
}

int Printer::OpenStream(int number) {
  const int code = ports_.Open(PortName(number));
  if (code == 0) openNumber_ = number;
  return code;
}

// A port whose stream could not be opened is as good as switched off.
bool Printer::PrinterStatusOk(int number) {
  if (number < 1 || number != openNumber_) return false;
  return (ports_.Status(number - 1) & kPrinterStatusMask) == kPrinterReadyStatus;
}

bool Printer::PrinterReady(Console& console, int number) {
  if (PrinterStatusOk(number)) return true;
  console.ErrorBuzz();
  console.MessageAndKey(0, 0, MarkupStyle::kReverse,
                        "Printer " + PortName(number) + R"( not ready -- \!Any key\!)");
  return false;
}

void Printer::ReportPrinterError(Console& console, int number, int code) {
  console.ErrorBuzz();
  console.MessageAndKey(
      0, 0, MarkupStyle::kReverse,
      "Printer " + PortName(number) + " error " + std::to_string(code) + R"( -- \!Any key\!)");
}

void Printer::AskPrinterNumber(Console& console, int low, int high, const CharSet& exitKeys) {
  settings_.printerNumber =
      console.NumberPrompt("Printer number", low, high, 1, exitKeys, settings_.printerNumber).value;
}

void Printer::AskLeftMargin(Console& console, int low, int high, int digits,
                            const CharSet& exitKeys) {
  const int margin = settings_.leftMargin;
  settings_.leftMargin =
      console.NumberPrompt("Printer left margin", low, high, digits, exitKeys, margin).value;
}

void Printer::BeginJob(PrintJob job) {
  jobFailure_ = 0;
  ports_.BeginJob(job);
}

// The job is ended at the device even after a failed write, so that a spooler
// command is not left waiting for the rest; the first failure is the one told.
int Printer::EndJob() {
  const int endCode = ports_.EndJob();
  const int code = jobFailure_ != 0 ? jobFailure_ : endCode;
  jobFailure_ = 0;
  return code;
}

// A printer that failed once in a job gets nothing more of it: the rest of a
// form would land at the wrong lines anyway.
void Printer::Write(std::string_view text) {
  if (jobFailure_ != 0 || text.empty()) return;
  jobFailure_ = ports_.Write(text);
}

void Printer::EndLine() {
  Write("\r\n");
}

void Printer::WriteChar(std::uint8_t character) {
  const char byte = static_cast<char>(character);
  Write(std::string_view(&byte, 1));
}

}  // namespace formpad
