#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/print_layout.h"
#include "print/print_menu.h"
#include "program_fixture.h"

namespace formpad {
namespace {

using testing::Char;
using testing::Extended;
using testing::kEscKey;
using testing::ProgramFixture;

constexpr int kLastRow = 24;
const KeyStroke kAltP = Extended(scan::kP);

// A port whose queue prints each job on a sheet of its own, three forms to
// the sheet, and what row 24 said at each key wait.
struct OnSheets : ProgramFixture {
  std::vector<std::string> lastRowAtWaits;

  explicit OnSheets(const std::vector<KeyStroke>& keys, int forms = 3) {
    pc.printers.formsPerSheet[0] = forms;
    pc.keys.beforeKey = [this] { lastRowAtWaits.push_back(testing::Trimmed(pc.Row(kLastRow))); };
    for (const KeyStroke& key : keys) pc.keys.Push(key);
    RunUntilKeysRunOut();
  }
  // The line ends ahead of a job's first printed character.
  int LeadingLineEnds(std::size_t job) const {
    const std::string& bytes = pc.printers.jobs.at(job).bytes;
    std::size_t at = 0;
    int ends = 0;
    while (bytes.compare(at, 2, "\r\n") == 0) {
      at += 2;
      ++ends;
    }
    return ends;
  }
  // Row 24 at each wait, but for the print menu's settings row.
  std::vector<std::string> Notes() const {
    std::vector<std::string> notes;
    for (const std::string& row : lastRowAtWaits) {
      if (!row.empty() && !row.ends_with("   margin 4")) notes.push_back(row);
    }
    return notes;
  }
};

std::vector<KeyStroke> Repeated(std::vector<KeyStroke> keys, int times) {
  std::vector<KeyStroke> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), keys.begin(), keys.end());
  return all;
}

// Each form goes one place lower on the sheet than the last, in the same job
// as its own lines, and the fourth starts a new sheet; row 24 says where
// each went and what to do next.
TEST(SheetPositions, EachFormGoesBelowTheLastUntilTheSheetIsFull) {
  const OnSheets run(Repeated({kAltP, Char('p')}, 4));
  ASSERT_EQ(run.pc.printers.jobs.size(), 4U);
  for (std::size_t job = 0; job < 4; ++job) {
    SCOPED_TRACE(job);
    const int expected = static_cast<int>(job % 3) * kFormLength;
    // The form's own first line may be blank, so the count is at least this.
    EXPECT_GE(run.LeadingLineEnds(job), expected);
    const std::string& bytes = run.pc.printers.jobs[job].bytes;
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(expected) * 2), run.pc.printers.jobs[0].bytes)
        << "the form itself, unchanged below its place";
  }
  EXPECT_EQ(run.Notes(),
            (std::vector<std::string>{
                "Form 1, LPT1 /dev/usb/lp0: position 1 of 3; put it back for 2, or PageFeed",
                "Form 1, LPT1 /dev/usb/lp0: position 2 of 3; put it back for 3, or PageFeed",
                "Form 1, LPT1 /dev/usb/lp0: position 3 of 3; the next form goes on a new sheet",
                "Form 1, LPT1 /dev/usb/lp0: position 1 of 3; put it back for 2, or PageFeed"}));
}

// On sheets a feed prints nothing, which would be a blank sheet: FormFeed
// passes a place by, PageFeed starts a new sheet. The alignment pattern
// prints at the next form's place and leaves it there.
TEST(SheetPositions, FeedsMoveThePlaceAndThePatternShowsIt) {
  // A feed and the pattern leave the print menu up; a form ends it.
  const OnSheets run({kAltP, Char('f'), Char('f'),  // to position 2
                      Char('a'),                    // the pattern at 2
                      Char('p'),                    // the form at 2
                      kAltP, Char('f'), Char('f'),  // past 3, to a new sheet
                      Char('f'), Char('f'),         // to 2
                      Char('f'), Char('p'),         // back to 1
                      Char('p')});
  const std::vector<PrintJob> kinds = [&run] {
    std::vector<PrintJob> all;
    for (const auto& job : run.pc.printers.jobs) all.push_back(job.kind);
    return all;
  }();
  EXPECT_EQ(kinds,
            (std::vector<PrintJob>{PrintJob::kAlignmentPattern, PrintJob::kForm, PrintJob::kForm}))
      << "no feed job reaches the printer";
  EXPECT_GE(run.LeadingLineEnds(0), kFormLength);
  EXPECT_GE(run.LeadingLineEnds(1), kFormLength);
  EXPECT_LT(run.LeadingLineEnds(2), kFormLength);
  EXPECT_EQ(run.Notes(),
            (std::vector<std::string>{
                "Nothing printed; the next form goes at position 2 of 3 on the sheet",
                "Pattern, LPT1 /dev/usb/lp0: position 2 of 3; the next form goes there too",
                "Form 1, LPT1 /dev/usb/lp0: position 2 of 3; put it back for 3, or PageFeed",
                "Nothing printed; the next form goes at position 1 of a new sheet",
                "Nothing printed; the next form goes at position 2 of 3 on the sheet",
                "Nothing printed; the next form goes at position 1 of a new sheet",
                "Form 1, LPT1 /dev/usb/lp0: position 1 of 3; put it back for 2, or PageFeed"}));
}

// Continuous forms keep their bytes: no place on a sheet, feeds printed.
TEST(SheetPositions, NoneOnContinuousForms) {
  const OnSheets run({kAltP, Char('p'), kAltP, Char('p'), kAltP, Char('f'), Char('f')}, 0);
  ASSERT_EQ(run.pc.printers.jobs.size(), 3U);
  EXPECT_EQ(run.pc.printers.jobs[0].bytes, run.pc.printers.jobs[1].bytes);
  EXPECT_EQ(run.pc.printers.jobs[2].kind, PrintJob::kFeed);
  EXPECT_EQ(run.Notes(), (std::vector<std::string>{"Form 1 printed: LPT1, /dev/usb/lp0",
                                                   "Form 1 printed: LPT1, /dev/usb/lp0",
                                                   "Feed sent: LPT1, /dev/usb/lp0"}))
      << "where each job went, and nothing of a sheet";
}

// A job that fails has used no place; a sheet that holds fewer forms than
// the place (the queue's paper changed) starts over at its top.
TEST(SheetPositions, AFailedFormKeepsItsPlaceAndAShorterSheetStartsOver) {
  OnSheets twoPrinted({kAltP, Char('p'), kAltP, Char('p')});
  EXPECT_EQ(twoPrinted.program.PrinterInUse().Settings().sheetPosition[0], 3);
  twoPrinted.pc.printers.formsPerSheet[0] = 2;
  EXPECT_EQ(twoPrinted.program.PrinterInUse().NextSheetPlace().position, 1);

  ProgramFixture failing;
  failing.pc.printers.formsPerSheet[0] = 3;
  failing.pc.printers.writeFailure["LPT1"] = {0, 160};
  for (const KeyStroke key : {kAltP, Char('p'), Char(' ')}) failing.pc.keys.Push(key);
  failing.RunUntilKeysRunOut();
  ASSERT_EQ(failing.pc.printers.jobs.size(), 1U);
  EXPECT_EQ(failing.program.PrinterInUse().Settings().sheetPosition[0], 1);
}

// The note tells where the form went, as its job placed it, even when the
// port's sheet changed in the meantime (the queue's lpoptions, say).
TEST(SheetPositions, TheNoteKeepsToThePlaceTheJobStartedAt) {
  ProgramFixture run;
  run.pc.printers.formsPerSheet[0] = 3;
  run.pc.printers.onJobEnd = [&run] { run.pc.printers.formsPerSheet[0] = 2; };
  std::vector<std::string> lastRowAtWaits;
  run.pc.keys.beforeKey = [&] { lastRowAtWaits.push_back(testing::Trimmed(run.pc.Row(kLastRow))); };
  for (const KeyStroke key : {kAltP, Char('p')}) run.pc.keys.Push(key);
  run.RunUntilKeysRunOut();
  ASSERT_FALSE(lastRowAtWaits.empty());
  EXPECT_EQ(lastRowAtWaits.back(),
            "Form 1, LPT1 /dev/usb/lp0: position 1 of 3; put it back for 2, or PageFeed");
}

TEST(SheetNote, FitsItsRowWhateverThePlace) {
  for (const SheetMove move : {SheetMove::kFormPrinted, SheetMove::kPatternPrinted,
                               SheetMove::kNextPosition, SheetMove::kNewSheet}) {
    EXPECT_LE(SheetNote(move, {98, 99}, 99).size(), 80U);
  }
}

}  // namespace
}  // namespace formpad
