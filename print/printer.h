#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "form/form_data.h"
#include "platform/exit_chain.h"
#include "platform/printer_port.h"
#include "print/run_record.h"

namespace formpad {

// The left margin, in spaces ahead of every printed line: 4 at start unless
// the operator sets another for the run (FORMPAD_MARGIN); the margin prompt
// takes 0 to 99, two digits.
inline constexpr int kDefaultLeftMargin = 4;
inline constexpr int kLeftMarginLimit = 99;

struct PrinterSettings {
  int printerNumber = 1;                // 1..3: LPT1..LPT3
  int leftMargin = kDefaultLeftMargin;  // spaces ahead of every printed line
  // Where the next form goes on each port's sheet, from 1 down, for the
  // ports that print each job on a sheet of its own.
  std::array<int, 3> sheetPosition{1, 1, 1};
};

// Where the next form goes on the sheet of the port in use: position 1 to
// forms from the sheet's top, forms 0 on continuous stock.
struct SheetPlace {
  int position = 1;
  int forms = 0;
};

// What moved the next form's place on a sheet: a form printed there, the
// alignment pattern printed there (which shows where the form will go, so
// the form still goes there), or a feed, which prints nothing on a sheet.
enum class SheetMove { kFormPrinted, kPatternPrinted, kNextPosition, kNewSheet };

// What the operator is told after a move, on one row: where the form went,
// and what to do with the sheet for the next one. label names what was
// printed ("Form 3, job 17"), for the moves that printed something.
std::string SheetNote(SheetMove move, SheetPlace before, int nextPosition,
                      std::string_view label = "Form");

// What a job was, as a note names it: "Form 3", "Alignment pattern", "Feed".
std::string JobLabel(PrintJob job, int formNumber);

// The note that confirms a job that went through: what it was, the port,
// and where it went (the queue and its job, the command, the path), or that
// a scheduler still has it and its end will be told; a default file's note
// says where the file is and how to name a printer.
std::string JobConfirmation(std::string_view label, int port, const PortDestination& destination,
                            const JobReceipt& receipt);

// A failure's reason as the cells of one screen row show it: code page 437
// bytes, at most a row of them, each a glyph (nothing in it is markup or moves
// the cursor). UTF-8 becomes the code page's character where it has one; a
// control character, a character the code page lacks and a byte that is not
// well-formed UTF-8 each become '?'. A reason longer than the row keeps its
// start (what failed) and its end (the system's words): its long words, the
// paths and names, are cut in their middle around "...", and only where that
// is not enough the whole reason is.
std::string ShowableReason(std::string_view reason);
// The same conversion, the whole text: one code page 437 glyph for each
// character of it, however many.
std::string ShowableText(std::string_view text);

// Where each port prints, on one row of at most 80 cells, each destination
// as ShowableText has it:
//   1 lpt1.prn   2 cups:epson   3 /dev/usb/lp0
// When they do not fit, each gets an even share of the room, a short one
// its whole length, leaving the rest to the longer ones, and a longer one is
// cut in its middle, its head and tail kept around "...".
std::string DestinationsRow(const std::array<PortDestination, 3>& destinations);

// The port in use and the margin, on one row of at most 80 cells, in the
// style of DestinationsRow, the destination cut in its middle where needed:
//   LPT1 cups:laser   margin 4
std::string SettingsRow(int number, const PortDestination& destination, int margin);

// The printer in use: which port, the margin, and the stream every printed
// byte goes through. Whatever it shows or asks goes through the console it is
// handed, so the printer keeps no screen of its own.
class Printer final : public KeyWaitCompanion {
 public:
  // startMargin, 0 to kLeftMarginLimit, is the margin InitPrinter sets.
  Printer(PrinterPorts& ports, ExitChain& exitChain, int startMargin = kDefaultLeftMargin)
      : ports_(ports), exitChain_(exitChain), startMargin_(startMargin) {}

  // Start-up: LPT1 with the start margin. LPT1 that cannot be opened ends the
  // program with a run-time error, before the operator has typed anything.
  void InitPrinter();
  // Closes the stream and opens it on LPT<number>; the caller has stored the
  // number already. Returns 0, or the code of the failure, after which the
  // port counts as not ready until a later selection opens it.
  int SelectPrinter(int number);

  bool PrinterStatusOk(int number);
  // The test before every print job; a printer that is not ready is reported
  // to the operator, who dismisses the message with any key, with why it is
  // not (the port's StatusReason, or why its selection failed) on the row
  // ReportPrinterError shows a reason on.
  bool PrinterReady(Console& console, int number);
  // Tells the operator that a job on LPT<number>, or opening it, failed: the
  // message at the cursor, and until its key the device's reason on the
  // status region's last row (the data region's last row when the message
  // itself is there), which is given back as it was afterwards.
  void ReportPrinterError(Console& console, int number, int code);

  // The printer and margin in force, on the status region's last row, for
  // as long as the print menu waits there.
  void ShowSettings(Console& console) const;
  // While the prompt waits, the row below it shows where each port prints.
  void AskPrinterNumber(Console& console, int low, int high, const CharSet& exitKeys);
  void AskLeftMargin(Console& console, int low, int high, int digits, const CharSet& exitKeys);

  // After a job that went through, the operator is told where it went, on
  // the status region's last row until the next key (JobConfirmation): a
  // port that prints each job on a sheet moves the next form's place on
  // down (for a form) and says where on the sheet it went instead.
  // formNumber is the form's number in the run, for a form.
  void NoteWhereTheJobWent(Console& console, PrintJob job, int formNumber = 0);
  // A form's job has ended with code (EndJob's): the run's record of it.
  // Returns the form's number in the run.
  int RecordForm(const FormTable& values, int code);
  // Word of jobs that were open, once the ports have it, each told on the
  // status region's last row at a key wait of its own: a job that ended
  // badly, and what became of one given up on. Asked at each draw of the
  // print menu (kNow) and before each key wait (kIfDue).
  void TakeNews(Console& console, NewsAsk ask);
  void BeforeKeyWait(Console& console) override { TakeNews(console, NewsAsk::kIfDue); }
  // What the quit question has beside it, as the ports tell it now: a report
  // not told yet, or the jobs whose end is not known; empty when there is
  // neither.
  std::string QuitNote();
  // The last word of open jobs, for the run's record alone, as it ends.
  void UpdateRecord();
  const RunRecord& Record() const { return record_; }
  // Where the next form goes on the port's sheet; forms is 0 on a port
  // with continuous stock, or whose sheet is not known yet.
  SheetPlace NextSheetPlace() const;
  // Moves the next form's place on the port's sheet and tells the operator;
  // from the place given, or the next form's.
  void MoveOnTheSheet(Console& console, SheetMove move);
  void MoveOnTheSheet(Console& console, SheetMove move, SheetPlace place,
                      std::string_view label = "Form");
  // The place on the sheet the running job started at (NextSheetPlace at
  // its BeginJob), which its lines ahead of the form and its note keep to.
  SheetPlace JobPlace() const { return jobPlace_; }

  // One print job: a form, a pattern or a feed. A spooler gets it as one job.
  // After a failed write the rest of the job is skipped; EndJob returns the
  // code of that failure, or of the job's own ending, or 0.
  void BeginJob(PrintJob job);
  int EndJob();

  // The printer stream. Each call is one write, handed to the device at once.
  void Write(std::string_view text);
  void EndLine();
  void WriteChar(std::uint8_t character);

  PrinterSettings& Settings() { return settings_; }

 private:
  int OpenStream(int number);
  void MessageWithReason(Console& console, const std::string& message, std::string_view reason);

  PrinterPorts& ports_;
  ExitChain& exitChain_;
  int startMargin_;
  PrinterSettings settings_;
  int openNumber_ = 0;  // the port the stream is open on; 0 while none is
  int jobFailure_ = 0;
  PrintJob jobKind_ = PrintJob::kForm;
  SheetPlace jobPlace_;
  std::string selectionFailure_;  // why the last selection could not open its port
  // The run's record of forms; jobs that carried no form but are open.
  RunRecord record_;
  struct OpenJob {
    int ticket = 0;
    PrintJob job = PrintJob::kForm;
    int port = 1;
  };
  std::vector<OpenJob> openJobs_;
  std::deque<std::string> untold_;  // reports waiting for a key wait of their own
  std::string NewsReport(const JobNews& news);
  std::string SheetLabel(PrintJob job, int formNumber, int number, const JobReceipt& receipt,
                         SheetMove move, SheetPlace place) const;
  // Word of open jobs into the record, and what is to be told into untold_.
  void GatherNews(NewsAsk ask);
};

}  // namespace formpad
