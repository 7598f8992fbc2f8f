#include "print/print_layout.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "console/text_helpers.h"

namespace formpad {
namespace {

constexpr bool LayoutFillsTheForm() {
  int items = 0;
  int lineEnds = 0;
  for (std::size_t line = 0; line + 1 < kPrintedLines.size(); ++line) {
    items += kPrintedLines[line].items;
    lineEnds += kPrintedLines[line].lineEnds;
  }
  items += kPrintedLines.back().items;
  const PrintItem end = kPrintSequence[static_cast<std::size_t>(items)];
  return items + 1 == std::ssize(kPrintSequence) && end.screen == 0 && end.field == 0 &&
         lineEnds < kFormLength;
}
static_assert(LayoutFillsTheForm(), "the printed lines take every item and leave room to end");

// One form on its way to paper. The margin is taken once, when the form
// starts, so a form never changes its margin halfway.
class FormOnPaper {
 public:
  FormOnPaper(Printer& printer, int leftMargin)
      : printer_(printer), marginText_(PadRight("", leftMargin)) {}

  // Blank lines are bare line ends: only the printed line carries the margin.
  void WritePrintLine(std::string_view text, int lineEnds) {
    printer_.Write(marginText_ + std::string(text.substr(0, kPrintLineWidth)));
    for (int end = 0; end < lineEnds; ++end) printer_.EndLine();
    linesLeft_ -= lineEnds;
  }
  int LinesLeft() const { return linesLeft_; }

 private:
  Printer& printer_;
  std::string marginText_;
  int linesLeft_ = kFormLength;
};

}  // namespace

// A value that runs into the next item's column pushes that item right
// instead of being cut: only text beyond the line's width is lost.
int PrintForm(Console& console, Printer& printer, FormTable values, PrintJob job) {
  console.ClearRegion(ScreenRegion::kStatus);
  printer.BeginJob(job);
  // On a sheet the form goes below the places already used, in the same job:
  // each job is a sheet of its own.
  const SheetPlace place = printer.JobPlace();
  for (int line = 0; line < (place.position - 1) * kFormLength; ++line) printer.EndLine();
  FormOnPaper form(printer, printer.Settings().leftMargin);
  const PrintItem* item = kPrintSequence.data();
  for (const PrintedLine& line : kPrintedLines) {
    std::string text;
    for (int count = 0; count < line.items; ++count, ++item) {
      text = PadRight(text, PrintColumn(item->screen, item->field) - 1) +
             values.At(item->screen, item->field).Text();
      text.resize(std::min(text.size(), kPrintLineWidth));
    }
    form.WritePrintLine(text, line.lineEnds == kRestOfForm ? form.LinesLeft() : line.lineEnds);
  }
  return printer.EndJob();
}

}  // namespace formpad
