#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formpad::printers {

// How a CUPS queue takes the program's jobs.
//
// A queue with no driver (a "raw" queue) hands each job to its printer as it
// is: the right route for a dot-matrix printer on continuous forms, which
// gets the code page 437 bytes, CR LF and FF the program writes. A queue with
// a driver (a PPD, or a driverless IPP Everywhere printer, laser or inkjet)
// would print those bytes as garbage or not at all: it gets a text job
// instead, which its filters lay out as a page on a 10 cpi / 6 lpi grid from
// the sheet's top left corner, one sheet a job.
enum class QueueKind { kRaw, kText };

// How a cups: port was named: "cups:QUEUE" has the program find out the
// queue's kind, "cups:QUEUE?raw" and "cups:QUEUE?text" say it.
enum class KindChoice { kFindOut, kRaw, kText };

struct QueueTarget {
  std::string name;  // empty for the user's default destination
  KindChoice kind = KindChoice::kFindOut;
};

// What follows "cups:": a queue name, or nothing, and then "?raw" or "?text"
// or nothing. Nothing for any other "?" ending, which no queue name has.
std::optional<QueueTarget> ParseQueueTarget(std::string_view text);

// What the scheduler says of a queue that tells whether it has a driver.
struct QueueDescription {
  std::string makeAndModel;  // printer-make-and-model
  bool isClass = false;      // printer-type has the class bit
  // For a class, its members' printer-make-and-model.
  std::vector<std::string> memberModels;
};

// The scheduler gives a queue with neither a PPD nor an IPP printer behind
// it this make and model, and only such a queue.
inline constexpr std::string_view kRawQueueModel = "Local Raw Printer";

// A printer is raw when the scheduler calls it so (or says nothing of a
// model, as only something other than CUPS would). A class prints each job
// on one of its members, through that member's driver, so it is raw when
// every member is: one member with a driver would print raw bytes as garbage.
QueueKind KindOf(const QueueDescription& queue);

// A CUPS job option, as lpoptions and the scheduler's defaults give them.
struct JobOption {
  std::string name;
  std::string value;
  friend bool operator==(const JobOption&, const JobOption&) = default;
};

// What the program sets for a text job: 10 characters to the inch, 6 lines,
// no wrapping and no page margins, so column n prints n/10 in from the
// sheet's left edge and line m m/6 in from its top.
inline constexpr std::string_view kTextJobCpi = "10";
inline constexpr std::string_view kTextJobLpi = "6";

// The options of a text job: the queue's own, as cupsGetNamedDest gives them
// (the queue's defaults, then the system's and the user's lpoptions), which
// every CUPS program sends, and the program's grid and margins for each of
// them the queue has no setting of its own for. So a user aligns a queue
// once, with "lpoptions -p QUEUE -o page-left=9", as for any CUPS program.
std::vector<JobOption> TextJobOptions(const std::vector<JobOption>& queueOptions);

// How many lines of the text job's grid fit on a page of the length (in
// points) with these options' page-top, page-bottom and lpi, as the text
// filter counts them; an lpi that is no number above 0 counts as 6.
int LinesPerPage(double pageLengthPoints, const std::vector<JobOption>& options);

// The lines one form takes.
inline constexpr int kFormLines = 22;

// How many forms one sheet holds: as many as its lines allow, and one at
// least, whose end then runs over the sheet.
int FormsPerSheet(int linesPerPage);

// The page length a queue's media has when nothing names one: US letter, the
// stock this form is sold on.
inline constexpr double kLetterLengthPoints = 792.0;

// The text of a text job: the code page 437 bytes as UTF-8, each byte its
// glyph, but CR and LF, which stay the line ends they are. A page feed is
// never part of a text job: each job is a sheet of its own.
std::string TextJobDocument(std::string_view cp437);

}  // namespace formpad::printers
