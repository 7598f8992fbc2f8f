#include "print/printer.h"

#include <array>
#include <optional>
#include <string>

#include "platform/cp437.h"

namespace formpad {
namespace {

constexpr char kUnshowable = '?';

std::string PortName(int number) {
  return "LPT" + std::to_string(number);
}

// C0, DEL and C1: they would act on a terminal instead of showing.
constexpr bool IsControl(char32_t character) {
  return character < 0x20 || (character >= 0x7F && character < 0xA0);
}

using ScreenRow = std::array<Cell, TextScreen::kColumns>;

// Puts the text straight into the row's cells, in the current attribute, the
// rest of the row blank, and returns what the row held. No write goes through
// the window, so its last cell scrolls nothing and the cursor stays put.
ScreenRow ShowOnRow(TextScreen& screen, int row, std::string_view text) {
  ScreenRow covered;
  const std::uint8_t attribute = screen.Attribute();
  for (std::size_t at = 0; at < covered.size(); ++at) {
    const int column = static_cast<int>(at) + 1;
    covered[at] = screen.At(column, row);
    const char byte = at < text.size() ? text[at] : ' ';
    screen.Poke(column, row, Cell{static_cast<std::uint8_t>(byte), attribute});
  }
  return covered;
}

void PutBack(TextScreen& screen, int row, const ScreenRow& covered) {
  for (std::size_t at = 0; at < covered.size(); ++at) {
    screen.Poke(static_cast<int>(at) + 1, row, covered[at]);
  }
}

// The row below the message, the status region's last; when the message is
// on that row itself, the last row of the data region above it.
int ReasonRow(int messageRow) {
  const int statusBottom = RegionOf(ScreenRegion::kStatus).bottom;
  return messageRow == statusBottom ? RegionOf(ScreenRegion::kData).bottom : statusBottom;
}

}  // namespace

std::string ShowableReason(std::string_view reason) {
  std::string shown;
  while (!reason.empty() && shown.size() < TextScreen::kColumns) {
    const Utf8Step next = DecodeUtf8At(reason, 0);
    reason.remove_prefix(next.length);
    std::optional<std::uint8_t> code;
    if (next.character && !IsControl(*next.character)) code = UnicodeToCp437(*next.character);
    shown += code ? static_cast<char>(*code) : kUnshowable;
  }
  return shown;
}

void Printer::InitPrinter() {
  settings_.printerNumber = 1;
  if (const int code = OpenStream(1); code != 0) exitChain_.RuntimeError(code);
  settings_.leftMargin = startMargin_;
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

// The reason comes from outside the program, so it is shown as plain cells,
// never as markup, and only once it is fit to be shown; it is up before the
// key is waited for and gone with the message.
void Printer::ReportPrinterError(Console& console, int number, int code) {
  console.ErrorBuzz();
  TextScreen& screen = console.Screen();
  const std::string reason = ShowableReason(ports_.FailureReason());
  const int reasonRow = ReasonRow(screen.CursorRow());
  std::optional<ScreenRow> covered;
  if (!reason.empty()) covered = ShowOnRow(screen, reasonRow, reason);
  console.MessageAndKey(
      0, 0, MarkupStyle::kReverse,
      "Printer " + PortName(number) + " error " + std::to_string(code) + R"( -- \!Any key\!)");
  if (covered) PutBack(screen, reasonRow, *covered);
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
