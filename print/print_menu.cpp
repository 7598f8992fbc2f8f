#include "print/print_menu.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "form/form_layout.h"
#include "print/paper_thickness_help.h"
#include "print/print_layout.h"

namespace formpad {
namespace {

constexpr std::string_view kPrintMenuFirst = R"(\! P\!rint form \! A\!lignment pattern \! F\!eed )";
constexpr std::string_view kPrintMenuSecond = R"(\! S\!elect printer \! M\!argin \!Esc\!-exit)";
constexpr std::string_view kFeedMenu = R"(\! F\!ormFeed  \! P\!ageFeed  \!Esc\!-exit)";
constexpr std::uint8_t kPageFeedChar = 12;

CharSet ExitKeys(std::uint8_t letter) {
  CharSet keys;
  keys.set(kEscChar).set(letter);
  return keys;
}

// Menus go by scan code, so a letter works alone, shifted and with Alt; keys
// the menu does not offer are passed over in silence.
std::uint8_t ReadMenuKey(Console& console, std::initializer_list<std::uint8_t> offered) {
  for (;;) {
    const std::uint8_t scanCode = console.ReadKeyStroke().scanCode;
    if (std::find(offered.begin(), offered.end(), scanCode) != offered.end()) return scanCode;
  }
}

// A job that failed is dropped like one for a printer that was not ready:
// the operator is told, and the menu carries on with the form kept. One
// that went through is confirmed with where it went.
bool JobDone(Console& console, Printer& printer, int code, PrintJob job, int formNumber = 0) {
  if (code == 0) {
    printer.NoteWhereTheJobWent(console, job, formNumber);
    return true;
  }
  printer.ReportPrinterError(console, printer.Settings().printerNumber, code);
  return false;
}

// The device is opened again even when the number stays, so a printer that
// failed to open, or was switched off and on, can be taken up again.
void SelectPrinterByPrompt(Console& console, Printer& printer) {
  printer.AskPrinterNumber(console, 1, 3, ExitKeys('S'));
  const int number = printer.Settings().printerNumber;
  if (const int code = printer.SelectPrinter(number); code != 0) {
    console.ClearRegion(ScreenRegion::kStatus);
    printer.ReportPrinterError(console, number, code);
  }
}

void PrintAlignmentPattern(Console& console, Printer& printer) {
  console.ClearRegion(ScreenRegion::kData);
  ShowPaperThicknessHelp(console);
  console.ClearRegion(ScreenRegion::kStatus);
  if (printer.PrinterReady(console, printer.Settings().printerNumber)) {
    JobDone(console, printer,
            PrintForm(console, printer, AlignmentPattern(), PrintJob::kAlignmentPattern),
            PrintJob::kAlignmentPattern);
  }
}

// Every form job that began is in the run's record, whatever its end.
bool PrintTheForm(Console& console, Printer& printer, const FormTable& values) {
  if (!printer.PrinterReady(console, printer.Settings().printerNumber)) return false;
  const int code = PrintForm(console, printer, values, PrintJob::kForm);
  const int formNumber = printer.RecordForm(values, code);
  return JobDone(console, printer, code, PrintJob::kForm, formNumber);
}

}  // namespace

// A job given up on may have printed after all; the operator is told before
// choosing to print again, the menu's first draw or one after a failure.
void PrintMenu(Console& console, Printer& printer, const FormTable& values) {
  for (;;) {
    printer.TakeNews(console, NewsAsk::kNow);
    console.ClearRegion(ScreenRegion::kStatus);
    console.WriteMarkup(MarkupStyle::kReverse, kPrintMenuFirst);
    console.WriteMarkup(MarkupStyle::kReverse, kPrintMenuSecond);
    printer.ShowSettings(console);
    std::uint8_t key = 0;
    {
      // A report of a job covers the settings on row 24 until its key.
      const KeyWaitCompanionScope news(console, printer);
      key = ReadMenuKey(console, {scan::kEsc, scan::kP, scan::kA, scan::kS, scan::kF, scan::kM});
    }
    console.ClearRegion(ScreenRegion::kStatus);
    switch (key) {
      case scan::kP:
        if (PrintTheForm(console, printer, values)) return;
        break;
      case scan::kA:
        PrintAlignmentPattern(console, printer);
        break;
      case scan::kS:
        SelectPrinterByPrompt(console, printer);
        break;
      case scan::kM:
        printer.AskLeftMargin(console, 0, 99, 2, ExitKeys('M'));
        break;
      case scan::kF:
        FeedMenu(console, printer);
        break;
      default:
        return;  // Esc
    }
  }
}

void FeedMenu(Console& console, Printer& printer) {
  for (;;) {
    console.ClearRegion(ScreenRegion::kStatus);
    console.WriteMarkup(MarkupStyle::kReverse, kFeedMenu);
    const std::uint8_t key = ReadMenuKey(console, {scan::kEsc, scan::kF, scan::kP});
    console.ClearRegion(ScreenRegion::kStatus);
    if (key == scan::kEsc) return;
    if (!printer.PrinterReady(console, printer.Settings().printerNumber)) continue;
    // Each job on a sheet port is a sheet of its own, so a feed there only
    // moves where the next form goes: a blank sheet would be a sheet lost.
    if (printer.NextSheetPlace().forms > 0) {
      printer.MoveOnTheSheet(console,
                             key == scan::kF ? SheetMove::kNextPosition : SheetMove::kNewSheet);
      return;
    }
    printer.BeginJob(PrintJob::kFeed);
    if (key == scan::kF) {
      // The same advance as a printed form.
      for (int line = 0; line < kFormLength; ++line) printer.EndLine();
    } else {
      printer.WriteChar(kPageFeedChar);
    }
    if (JobDone(console, printer, printer.EndJob(), PrintJob::kFeed)) return;
  }
}

void ShowPaperThicknessHelp(Console& console) {
  const std::string heading(kPaperThicknessHelp.front().Text());
  console.WriteMarkup(MarkupStyle::kReverse, R"(\!)" + heading + R"(\!\@)");
  for (std::size_t line = 1; line < kPaperThicknessHelp.size(); ++line) {
    console.Write("  ");
    console.Write(kPaperThicknessHelp[line].Text());
    console.EndLine();
  }
}

FormTable AlignmentPattern() {
  FormTable pattern;
  for (int screen = 1; screen <= kScreenCount; ++screen) {
    for (int field = 1; field <= kSlotsPerScreen; ++field) {
      const int length = std::max(FieldLength(screen, field), 1);
      pattern.At(screen, field) = std::string(static_cast<std::size_t>(length), 'X');
    }
  }
  return pattern;
}

}  // namespace formpad
