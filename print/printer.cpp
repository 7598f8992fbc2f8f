#include "print/printer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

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

// Ahead of each destination its port's digit and a blank; blanks between them.
constexpr std::size_t kPortLabelWidth = 2;
constexpr std::string_view kPortSeparator = "   ";
constexpr std::string_view kCut = "...";

// Each text's width within room: shortest first (ties in port order), each
// takes the whole of itself or an even share of what the shorter ones left,
// whichever is less.
std::array<std::size_t, 3> FairWidths(const std::array<std::size_t, 3>& lengths, std::size_t room) {
  std::array<std::size_t, 3> order{0, 1, 2};
  std::stable_sort(order.begin(), order.end(),
                   [&lengths](std::size_t a, std::size_t b) { return lengths[a] < lengths[b]; });
  std::array<std::size_t, 3> widths{};
  std::size_t waiting = order.size();
  for (const std::size_t index : order) {
    widths[index] = std::min(lengths[index], room / waiting);
    room -= widths[index];
    --waiting;
  }
  return widths;
}

// The head and the tail of a text too long for its width, "..." between;
// the tail gets the odd cell, since a path's or a queue's end names it.
std::string CutInTheMiddle(const std::string& text, std::size_t width) {
  if (text.size() <= width) return text;
  if (width <= kCut.size()) return text.substr(0, width);
  const std::size_t head = (width - kCut.size()) / 2;
  const std::size_t tail = width - kCut.size() - head;
  return text.substr(0, head) + std::string(kCut) + text.substr(text.size() - tail);
}

// The row below a message or prompt, the status region's last; when that is
// on the row itself, the last row of the data region above it.
int RowBelow(int row) {
  const int statusBottom = RegionOf(ScreenRegion::kStatus).bottom;
  return row == statusBottom ? RegionOf(ScreenRegion::kData).bottom : statusBottom;
}

}  // namespace

std::string ShowableText(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const Utf8Step next = DecodeUtf8At(text, 0);
    text.remove_prefix(next.length);
    std::optional<std::uint8_t> code;
    if (next.character && !IsControl(*next.character)) code = UnicodeToCp437(*next.character);
    shown += code ? static_cast<char>(*code) : kUnshowable;
  }
  return shown;
}

namespace {

// A word a reason's cut leaves at least this long, so that what is left of
// a path still shows where it began and what it names.
constexpr std::size_t kShortestCutWord = 12;

struct Word {
  std::size_t start;
  std::size_t length;
};

std::vector<Word> WordsOf(const std::string& text) {
  std::vector<Word> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back({start, end - start});
    start = end + 1;
  }
  return words;
}

// The longest word that can still be shortened, the last of equals, since
// a reason names its paths before the system's words that end it.
std::optional<std::size_t> LongestCuttable(const std::vector<Word>& words) {
  std::optional<std::size_t> longest;
  for (std::size_t index = 0; index < words.size(); ++index) {
    if (words[index].length <= kShortestCutWord) continue;
    if (!longest || words[index].length >= words[*longest].length) longest = index;
  }
  return longest;
}

// What failed comes first in a reason and the system's own words last, with
// paths, commands and queue names between: those are cut in their middle,
// the longest first, until the reason fits.
std::string CutLongWords(std::string text, std::size_t width) {
  std::vector<Word> words = WordsOf(text);
  while (text.size() > width) {
    const std::optional<std::size_t> longest = LongestCuttable(words);
    if (!longest) break;
    Word& word = words[*longest];
    const std::size_t excess = text.size() - width;
    const std::size_t length =
        std::max(kShortestCutWord, word.length - std::min(excess, word.length));
    const std::string cut = CutInTheMiddle(text.substr(word.start, word.length), length);
    text.replace(word.start, word.length, cut);
    for (Word& later : words) {
      if (later.start > word.start) later.start -= word.length - cut.size();
    }
    word.length = 0;  // cut once: what is left of it stays
  }
  return text;
}

}  // namespace

std::string ShowableReason(std::string_view reason) {
  return CutInTheMiddle(CutLongWords(ShowableText(reason), TextScreen::kColumns),
                        TextScreen::kColumns);
}

std::string DestinationsRow(const std::array<PortDestination, 3>& destinations) {
  std::array<std::string, 3> shown;
  std::array<std::size_t, 3> lengths{};
  for (std::size_t port = 0; port < shown.size(); ++port) {
    shown[port] = ShowableText(destinations[port].where);
    lengths[port] = shown[port].size();
  }
  constexpr std::size_t kFixed =
      shown.size() * kPortLabelWidth + (shown.size() - 1) * kPortSeparator.size();
  const std::array<std::size_t, 3> widths = FairWidths(lengths, TextScreen::kColumns - kFixed);
  std::string row;
  for (std::size_t port = 0; port < shown.size(); ++port) {
    if (port > 0) row += kPortSeparator;
    row += std::to_string(port + 1) + " " + CutInTheMiddle(shown[port], widths[port]);
  }
  return row;
}

std::string SettingsRow(int number, const PortDestination& destination, int margin) {
  const std::string port = "LPT" + std::to_string(number) + " ";
  const std::string tail = std::string(kPortSeparator) + "margin " + std::to_string(margin);
  const std::size_t room = TextScreen::kColumns - port.size() - tail.size();
  return port + CutInTheMiddle(ShowableText(destination.where), room) + tail;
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
  selectionFailure_ = openCode != 0 ? ports_.FailureReason() : std::string();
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
  return printer_status::IsReady(ports_.Status(number - 1));
}

// A port that could not be opened at its selection is not ready for the
// reason it could not; one that was asked is not ready for the reason its
// status gave.
bool Printer::PrinterReady(Console& console, int number) {
  if (PrinterStatusOk(number)) return true;
  const std::string reason =
      number == openNumber_ ? ports_.StatusReason(number - 1) : selectionFailure_;
  MessageWithReason(console, "Printer " + PortName(number) + R"( not ready -- \!Any key\!)",
                    reason);
  return false;
}

void Printer::ReportPrinterError(Console& console, int number, int code) {
  MessageWithReason(
      console,
      "Printer " + PortName(number) + " error " + std::to_string(code) + R"( -- \!Any key\!)",
      ports_.FailureReason());
}

// The reason comes from outside the program, so it is shown as plain cells,
// never as markup, and only once it is fit to be shown; it is up before the
// key is waited for and gone with the message.
void Printer::MessageWithReason(Console& console, const std::string& message,
                                std::string_view reason) {
  console.ErrorBuzz();
  TextScreen& screen = console.Screen();
  const std::string shown = ShowableReason(reason);
  const int reasonRow = RowBelow(screen.CursorRow());
  std::optional<RowCells> covered;
  if (!shown.empty()) covered = console.PutOnRow(reasonRow, shown);
  console.MessageAndKey(0, 0, MarkupStyle::kReverse, message);
  if (covered) console.GiveBackRow(reasonRow, *covered);
}

void Printer::ShowSettings(Console& console) const {
  const int number = settings_.printerNumber;
  console.PutOnRow(RegionOf(ScreenRegion::kStatus).bottom,
                   SettingsRow(number, ports_.Destination(number - 1), settings_.leftMargin));
}

// The operator picks a port by where it prints, so that is shown before the
// digit is typed, and the row is given back whatever ended the prompt.
void Printer::AskPrinterNumber(Console& console, int low, int high, const CharSet& exitKeys) {
  std::array<PortDestination, 3> destinations;
  for (std::size_t port = 0; port < destinations.size(); ++port) {
    destinations[port] = ports_.Destination(static_cast<int>(port));
  }
  const int row = RowBelow(console.Screen().CursorRow());
  const RowCells covered = console.PutOnRow(row, DestinationsRow(destinations));
  settings_.printerNumber =
      console.NumberPrompt("Printer number", low, high, 1, exitKeys, settings_.printerNumber).value;
  console.GiveBackRow(row, covered);
}

std::string SheetNote(SheetMove move, SheetPlace before, int nextPosition, std::string_view label) {
  const std::string at =
      ": position " + std::to_string(before.position) + " of " + std::to_string(before.forms);
  const std::string next = nextPosition == 1 ? "position 1 of a new sheet"
                                             : "position " + std::to_string(nextPosition) + " of " +
                                                   std::to_string(before.forms) + " on the sheet";
  const std::string printed(label);
  switch (move) {
    case SheetMove::kFormPrinted:
      if (nextPosition == 1) return printed + at + "; the next form goes on a new sheet";
      return printed + at + "; put it back for " + std::to_string(nextPosition) + ", or PageFeed";
    case SheetMove::kPatternPrinted:
      return printed + at + "; the next form goes there too";
    case SheetMove::kNextPosition:
    case SheetMove::kNewSheet:
      return "Nothing printed; the next form goes at " + next;
  }
  return {};
}

std::string JobLabel(PrintJob job, int formNumber) {
  switch (job) {
    case PrintJob::kForm:
      return "Form " + std::to_string(formNumber);
    case PrintJob::kAlignmentPattern:
      return "Pattern";
    case PrintJob::kFeed:
      return "Feed";
  }
  return "Job";
}

std::string JobConfirmation(std::string_view label, int port, const PortDestination& destination,
                            const JobReceipt& receipt) {
  const std::string name = PortName(port);
  const std::string what(label);

  // A feed prints nothing, and a command only takes the job on.
  const bool printed = label != "Feed" && !destination.where.starts_with('|');
  if (destination.defaultFile) {
    return what + (printed ? " printed" : " sent") + " to " + destination.where +
           " in this folder; FORMPAD_" + name + " names a printer";
  }
  const std::string where = name + ", " +
                            (receipt.place.empty() ? destination.where : receipt.place) +
                            (receipt.jobName.empty() ? "" : " " + receipt.jobName);
  if (receipt.open) return what + " is with the scheduler: " + where + "; its end will be told";
  return what + (printed ? " printed: " : " sent: ") + where;
}

// A sheet that holds fewer forms than it did (the queue's paper or margins
// changed) starts over at its top.
SheetPlace Printer::NextSheetPlace() const {
  const auto index = static_cast<std::size_t>(settings_.printerNumber - 1);
  if (index >= settings_.sheetPosition.size()) return {};
  const int forms = ports_.FormsPerSheet(static_cast<int>(index));
  if (forms <= 0) return {};
  const int position = settings_.sheetPosition[index];
  return {position >= 1 && position <= forms ? position : 1, forms};
}

void Printer::MoveOnTheSheet(Console& console, SheetMove move) {
  MoveOnTheSheet(console, move, NextSheetPlace());
}

void Printer::MoveOnTheSheet(Console& console, SheetMove move, SheetPlace place,
                             std::string_view label) {
  if (place.forms <= 0) return;
  int next = place.position;
  if (move == SheetMove::kFormPrinted || move == SheetMove::kNextPosition) {
    next = place.position % place.forms + 1;
  } else if (move == SheetMove::kNewSheet) {
    next = 1;
  }
  settings_.sheetPosition[static_cast<std::size_t>(settings_.printerNumber - 1)] = next;
  console.NoteUntilNextKey(RegionOf(ScreenRegion::kStatus).bottom,
                           ShowableReason(SheetNote(move, place, next, label)));
}

void Printer::NoteWhereTheJobWent(Console& console, PrintJob job, int formNumber) {
  const int number = settings_.printerNumber;
  const JobReceipt receipt = ports_.LastJob();
  // Where the job went, as its start placed it, even if the port's sheet
  // changed meanwhile; a job placed on no sheet had no lines ahead of it,
  // which is a sheet's top.
  SheetPlace place = jobPlace_;
  if (place.forms <= 0) place = {1, NextSheetPlace().forms};
  if (place.forms > 0 && job != PrintJob::kFeed) {
    const SheetMove move =
        job == PrintJob::kForm ? SheetMove::kFormPrinted : SheetMove::kPatternPrinted;
    MoveOnTheSheet(console, move, place, SheetLabel(job, formNumber, number, receipt, move, place));
    return;
  }
  console.NoteUntilNextKey(
      RegionOf(ScreenRegion::kStatus).bottom,
      ShowableReason(JobConfirmation(JobLabel(job, formNumber), number,
                                     ports_.Destination(number - 1), receipt)));
}

// What went where, for a sheet's note: "Form 3, LPT1 cups:laser job 17",
// the queue's name cut in its middle where the whole note would not fit
// the row. Such a queue's job has mostly not ended by then; its end is
// told later like any other.
std::string Printer::SheetLabel(PrintJob job, int formNumber, int number, const JobReceipt& receipt,
                                SheetMove move, SheetPlace place) const {
  // A sheet's port is a queue, so its name alone says which.
  std::string where = receipt.place.empty() ? ports_.Destination(number - 1).where : receipt.place;
  if (where.starts_with("cups:")) where.erase(0, std::string_view("cups:").size());
  const std::string head = JobLabel(job, formNumber) + ", " + PortName(number) + " ";
  const std::string tail = receipt.jobName.empty() ? "" : " " + receipt.jobName;
  int next = place.position % place.forms + 1;
  if (move == SheetMove::kPatternPrinted) next = place.position;
  const std::size_t whole = SheetNote(move, place, next, head + where + tail).size();
  if (whole > TextScreen::kColumns) {
    where = CutInTheMiddle(where, where.size() > whole - TextScreen::kColumns
                                      ? where.size() - (whole - TextScreen::kColumns)
                                      : 0);
  }
  return head + where + tail;
}

int Printer::RecordForm(const FormTable& values, int code) {
  const int number = settings_.printerNumber;
  const JobReceipt receipt = ports_.LastJob();
  FormJob job;
  job.ticket = receipt.ticket;
  job.port = number;
  job.destination = receipt.place.empty() ? ports_.Destination(number - 1).where : receipt.place;
  job.jobName = receipt.jobName;
  job.fate = receipt.open      ? JobFate::kOpen
             : receipt.unknown ? JobFate::kUnknown
             : code == 0       ? JobFate::kPrinted
                               : JobFate::kFailed;
  if (code != 0) job.reason = ports_.FailureReason();
  return record_.FormSent(values, std::move(job));
}

namespace {

// A recipient's name as a row's report shows it: enough to know the form by.
constexpr std::size_t kNameInReport = 20;

std::string RecipientOf(const RecordedForm& form) {
  std::string name = form.values.At(2, 2).Text();
  name.erase(name.find_last_not_of(' ') + 1);
  if (name.size() > kNameInReport) name = name.substr(0, kNameInReport - 3) + "...";
  return name;
}

}  // namespace

// A job that printed is told no more; every other end is told with the
// form's number, its recipient and the port, in the port's words.
std::string Printer::NewsReport(const JobNews& news) {
  int port = 0;
  std::string label;
  // The record keeps the cause alone; the words say what it means too.
  std::string_view cause = news.words;
  for (const std::string_view meaning : {"not printed: ", "not known whether it printed: "}) {
    if (cause.starts_with(meaning)) cause.remove_prefix(meaning.size());
  }
  if (const RecordedForm* form = record_.JobEnded(news.ticket, news.fate, std::string(cause))) {
    const auto job =
        std::find_if(form->jobs.begin(), form->jobs.end(),
                     [&news](const FormJob& sent) { return sent.ticket == news.ticket; });
    port = job != form->jobs.end() ? job->port : 0;
    const std::string recipient = RecipientOf(*form);
    label =
        "Form " + std::to_string(form->number) + (recipient.empty() ? "" : " (" + recipient + ")");
  }
  const auto open = std::find_if(openJobs_.begin(), openJobs_.end(),
                                 [&news](const OpenJob& job) { return job.ticket == news.ticket; });
  if (open != openJobs_.end()) {
    port = open->port;
    label = JobLabel(open->job, 0);
    if (news.fate != JobFate::kOpen) openJobs_.erase(open);
  }
  if (news.words.empty() || port == 0) return {};
  return label + " on " + PortName(port) + ": " + news.words;
}

void Printer::GatherNews(NewsAsk ask) {
  for (const JobNews& news : ports_.News(ask)) {
    if (std::string report = NewsReport(news); !report.empty())
      untold_.push_back(std::move(report));
  }
}

void Printer::TakeNews(Console& console, NewsAsk ask) {
  if (untold_.empty()) GatherNews(ask);
  // A report goes only where it can stay until the operator has seen it:
  // not over another note, not when the next key is typed already.
  if (untold_.empty() || console.NoteWaiting() || console.KeyWaiting()) return;
  console.NoteUntilNextKey(RegionOf(ScreenRegion::kStatus).bottom, ShowableReason(untold_.front()));
  untold_.pop_front();
}

std::string Printer::QuitNote() {
  GatherNews(NewsAsk::kNow);
  if (!untold_.empty()) {
    std::string report = std::move(untold_.front());
    untold_.pop_front();
    return report;
  }
  const int open = record_.OpenJobs() + static_cast<int>(openJobs_.size());
  if (open == 0) return {};
  return open == 1 ? "1 job has not ended yet; what is known of it is told after Quit"
                   : std::to_string(open) +
                         " jobs have not ended yet; what is known of them is told after Quit";
}

void Printer::UpdateRecord() {
  GatherNews(NewsAsk::kNow);
}

void Printer::AskLeftMargin(Console& console, int low, int high, int digits,
                            const CharSet& exitKeys) {
  const int margin = settings_.leftMargin;
  settings_.leftMargin =
      console.NumberPrompt("Printer left margin", low, high, digits, exitKeys, margin).value;
}

void Printer::BeginJob(PrintJob job) {
  jobFailure_ = 0;
  jobKind_ = job;
  jobPlace_ = NextSheetPlace();
  ports_.BeginJob(job);
}

// The job is ended at the device even after a failed write, so that a spooler
// command is not left waiting for the rest; the first failure is the one told.
int Printer::EndJob() {
  const int endCode = ports_.EndJob();
  const int code = jobFailure_ != 0 ? jobFailure_ : endCode;
  jobFailure_ = 0;
  // A form's job goes into the run's record (RecordForm); any other job is
  // kept only while its end is to be told.
  if (const JobReceipt receipt = ports_.LastJob(); receipt.open && jobKind_ != PrintJob::kForm) {
    openJobs_.push_back({receipt.ticket, jobKind_, settings_.printerNumber});
  }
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
