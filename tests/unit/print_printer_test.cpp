/*
 * These tests call Printer directly, without the menu: its readiness check, the messages that wait
 * for a key, the change of port, the print job and the two prompts. Each one sets what the ports
 * in memory will answer, calls a method or two and reads back the screen, the tones and the record
 * of the ports. Printer carries state from call to call, which makes order matter: a selection
 * that failed makes the port not ready until one succeeds, and a write that failed silences the
 * rest of its job until the next BeginJob. ShowableReason, which fits a failure's text to one
 * screen row, is tested as a plain function from string to string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "fakes/fake_pc.h"
#include "print/printer.h"

namespace formpad {
namespace {

using testing::Char;
using testing::FakePc;

using testing::Trimmed;

// The PC comes first because console and printer are built from it and must be destroyed before
// it.
struct PrinterBench {
  FakePc pc;
  Console console{pc.platform()};
  Printer printer{pc.printers, pc.exitChain};
  std::vector<std::string> statusAtKeys;  // status row 1 whenever a key is asked for

  // InitPrinter opens LPT1, so the list of opened ports starts with that entry in each test. The
  // status region is cleared to give messages an empty place to appear. A test that installs its
  // own hook replaces this one, and statusAtKeys then stays empty.
  PrinterBench() {
    printer.InitPrinter();
    console.ClearRegion(ScreenRegion::kStatus);
    pc.keys.beforeKey = [this] { statusAtKeys.push_back(Trimmed(pc.Row(23))); };
  }
};

TEST(PrinterStatusOk, ReadyIsNotBusyAndSelectedWithoutFaults) {
  using namespace printer_status;
  // Bits that have no say: ready with them set is still ready.
  constexpr std::uint8_t kUnusedBits = 0x06;
  struct Case {
    std::uint8_t status;
    bool ready;
  };
  // Selected alone and not busy alone are both refused, so ready needs the two together. Each
  // fault is added to an otherwise ready status, so that it alone causes the refusal.
  for (const Case test :
       {Case{kReady, true}, Case{kReady | kAcknowledge, true}, Case{kReady | kUnusedBits, true},
        Case{kSelected, false}, Case{kReady | kOutOfPaper, false}, Case{kReady | kIoError, false},
        Case{kReady | kTimeOut, false}, Case{kNotBusy, false}}) {
    SCOPED_TRACE(static_cast<int>(test.status));
    PrinterBench bench;
    // Only the first port varies; the others stay ready, so asking the wrong port would show up in
    // the cases that expect false.
    bench.pc.printers.status = {test.status, kReady, kReady};
    EXPECT_EQ(bench.printer.PrinterStatusOk(1), test.ready);
    // Queued for ready cases too, where it has to be left over. Without it a port that is not
    // ready would run out of script while its message waits.
    bench.pc.Type({Char(' ')});
    EXPECT_EQ(bench.printer.PrinterReady(bench.console, 1), test.ready);
    EXPECT_EQ(bench.pc.keys.Remaining(), test.ready ? 1U : 0U)
        << "only a printer that is not ready asks for a key";
    EXPECT_EQ(bench.pc.speaker.events.empty(), test.ready);
  }
}

TEST(PrinterReady, NotReadyBuzzesAndNamesTheSelectedPort) {
  PrinterBench bench;
  bench.printer.Settings().printerNumber = 2;
  // SelectPrinter opens the port but leaves the number in the settings alone, so the two are set
  // separately here.
  ASSERT_EQ(bench.printer.SelectPrinter(2), 0);
  using namespace printer_status;
  // Only the second port is out of paper; a check of either neighbour would wrongly find a ready
  // printer.
  bench.pc.printers.status = {kReady, kReady | kOutOfPaper, kReady};
  bench.pc.Type({Char('x')});
  EXPECT_FALSE(bench.printer.PrinterReady(bench.console, 2));
  EXPECT_EQ(bench.statusAtKeys, std::vector<std::string>{"Printer LPT2 not ready -- Any key"});
  // Five starts of the tone make one buzz.
  EXPECT_EQ(bench.pc.speaker.ToneStarts(110).size(), 5U);
  EXPECT_EQ(Trimmed(bench.pc.Row(23)), "") << "the message is gone after its key";
  EXPECT_EQ(bench.pc.keys.Remaining(), 0U);
}

TEST(ShowableReason, PlainCodePageCellsAtMostARowOfThem) {
  struct Case {
    const char* name;
    // As a port gives it: UTF-8, perhaps malformed, perhaps with control characters.
    std::string reason;
    // Code page 437, one byte to a screen cell, with '?' for what cannot be shown.
    std::string shown;
  };
  // A character the code page lacks and a control character become one '?' each. Malformed input
  // is replaced by sequence rather than strictly by byte: the cut-off pair e2 82 and the three
  // bytes ed a0 80 give one '?' each, c0 af gives two. Text too long for the row keeps 38
  // characters, three dots and the last 39, which makes 80.
  const std::vector<Case> cases{
      {"plain text", "lp: The printer or class does not exist.",
       "lp: The printer or class does not exist."},
      {"markup is text", R"(\!Any\! \@key\)", R"(\!Any\! \@key\)"},
      {"UTF-8 the code page has", "caf\xc3\xa9 \xc2\xbd \xe2\x96\x92 \xce\xb2",
       "caf\x82 \xab \xb1 \xe1"},
      {"UTF-8 it lacks", "\xe2\x82\xac 5 \xe2\x80\x9cq\xe2\x80\x9d \xe4\xb8\xad", "? 5 ?q? ?"},
      {"control characters",
       "a\tb\x01"
       "c\x1b[2Jd\x7f"
       "e\r\n",
       "a?b?c?[2Jd?e??"},
      {"a NUL", std::string("a\0b", 3), "a?b"},
      {"C1 controls", "\xc2\x85x\xc2\x9b", "?x?"},
      // The last code below the C1 block is a control, the first above it is
      // not: a no-break space, which the code page has as 255.
      {"around the C1 block", "\x7e\x7f\xc2\x9f\xc2\xa0x", "~??\xffx"},
      // A PC glyph, even one whose code a write would take as a cursor move.
      {"glyphs of low codes", "\xe2\x98\xba\xe2\x99\xaa\xe2\x97\x98\xe2\x97\x99",
       "\x01\x0d\x08\x0a"},
      {"malformed UTF-8",
       "\xff\xfe a \xc3 b \xe2\x82 c \xc0\xaf d \xed\xa0\x80 e \xf4\x90\x80\x80 f \xe2\x96",
       "?? a ? b ? c ?? d ? e ? f ?"},
      {"cut to a row in its middle", std::string(100, 'x'),
       std::string(38, 'x') + "..." + std::string(39, 'x')},
      {"cut by characters, not bytes",
       [] {
         std::string many;
         // 100 characters but 200 bytes. The cut has to be counted after conversion, or it would
         // keep too few characters and might split one.
         for (int i = 0; i < 100; ++i) many += "\xc3\xa9";
         return many;
       }(),
       std::string(38, '\x82') + "..." + std::string(39, '\x82')},
      {"nothing", "", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(ShowableReason(test.reason), test.shown);
  }
}

// The reasons the ports give, with paths as long as a user may have them:
// what failed, and the system's words or the remedy that end it, both stay
// on the row, and the paths between are cut in their middle.
TEST(ShowableReason, ALongReasonKeepsItsStartAndItsEnd) {
  // 64 characters, so the reasons built around it are longer than the 80 columns of a row.
  const std::string deep = "/home/operator/forms/2026/returns-for-the-county-office/printers";
  struct Case {
    const char* name;
    std::string reason;
    // Start and end are the parts that must survive; where exactly the dots fall between them is
    // left open.
    std::string start;
    std::string end;
  };
  const std::vector<Case> cases{
      {"a scheduler's socket",
       "cannot reach the CUPS scheduler at " + deep + "/cups.sock: No such file or directory",
       "cannot reach the CUPS scheduler at /home/", "sock: No such file or directory"},
      {"a status file", "status file " + deep + "/lpt1.status holds 'abc', not a status byte",
       "status file /home/", "lpt1.status holds 'abc', not a status byte"},
      {"a command's own words", "sh: 1: cannot create " + deep + "/out.txt: Directory nonexistent",
       "sh: 1: cannot create /home/", "/out.txt: Directory nonexistent"},
      {"a device", "No such file or directory: check the printer and the path /dev" + deep,
       "No such file or directory: check the printer and the path /dev/", "printers"},
      {"the default file",
       "Permission denied: cannot make lpt1.prn in " + deep + "; set FORMPAD_LPT1",
       "Permission denied: cannot make lpt1.prn in /home/", "printers; set FORMPAD_LPT1"},
      {"two paths", "lp -d laser > " + deep + "/a.txt: sh: cannot create " + deep + "/b.txt",
       "lp -d laser > /hom", "/b.txt"},
      {"no word long enough to cut: the middle goes",
       "word " +
           [] {
             std::string words;
             // Twenty words of nine characters with their blanks, 188 characters in all with "word
             // " and "end". No single word is long enough to absorb the cut, so it falls in the
             // middle of the whole text.
             for (int i = 0; i < 20; ++i) words += "abcdefgh ";
             return words;
           }() +
           "end",
       "word abcdefgh", "abcdefgh end"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string shown = ShowableReason(test.reason);
    // A shortened reason fills the row exactly; cutting away more than needed fails here as much
    // as cutting too little.
    EXPECT_EQ(shown.size(), 80U) << shown;
    EXPECT_TRUE(shown.starts_with(test.start)) << shown;
    EXPECT_TRUE(shown.ends_with(test.end)) << shown;
    EXPECT_NE(shown.find("..."), std::string::npos) << shown;
  }
}

// The message where the cursor is, the reason plain on the row below it, or on
// the data region's last row when the message is on the screen's last but one.
// Every "not ready" says why on the row below it, until the key: the
// status's own reason for a port that was asked, the selection's failure for
// one that could not be opened. A port with nothing to say leaves the row empty.
TEST(PrinterReady, NotReadyShowsWhyUntilTheKey) {
  struct Case {
    const char* name;
    // What the port itself says when asked for its status; empty if it has nothing to say.
    const char* statusReason;
    const char* openFailureReason;  // nullptr: the selection opens the port
    const char* shown;
  };
  using namespace printer_status;
  for (const Case& test : {
           Case{"the status's reason", "the queue is stopped: cupsenable q starts it", nullptr,
                "the queue is stopped: cupsenable q starts it"},
           Case{"why the selection failed", "", "no reader on the FIFO", "no reader on the FIFO"},
           Case{"no reason known", "", nullptr, ""},
       }) {
    SCOPED_TRACE(test.name);
    PrinterBench bench;
    // LPT2 is out of paper in each case, so PrinterReady refuses it whether or not the selection
    // opened it.
    bench.pc.printers.status = {kReady, kOutOfPaper, kReady};
    // Index 1 is LPT2, as the array counts from zero.
    bench.pc.printers.statusReason[1] = test.statusReason;
    if (test.openFailureReason != nullptr) {
      bench.pc.printers.openFailure["LPT2"] = printer_error::kNotReady;
      bench.pc.printers.failureReason = test.openFailureReason;
    }
    // The result is not looked at, because one case fails here on purpose.
    bench.printer.SelectPrinter(2);
    // Changed after the selection to show that the reason was kept from that moment. If it were
    // fetched only when the message is drawn, this text would appear instead.
    bench.pc.printers.failureReason = "a later failure that is not the selection's";
    bench.console.SelectRegion(ScreenRegion::kStatus);
    // The top of the status region is screen row 23, which leaves row 24 for the reason.
    bench.pc.screen.GoToXY(1, 1);
    std::vector<std::string> rowsAtKey;
    // Takes the place of the bench's own hook, as the message and the row below it are wanted from
    // the same moment.
    bench.pc.keys.beforeKey = [&] {
      rowsAtKey = {Trimmed(bench.pc.Row(23)), Trimmed(bench.pc.Row(24))};
    };
    bench.pc.Type({Char(' ')});
    EXPECT_FALSE(bench.printer.PrinterReady(bench.console, 2));
    EXPECT_EQ(rowsAtKey,
              (std::vector<std::string>{"Printer LPT2 not ready -- Any key", test.shown}));
    EXPECT_EQ(Trimmed(bench.pc.Row(24)), "") << "gone with the key";
  }
}

TEST(ReportPrinterError, ShowsTheReasonUntilTheKeyAndGivesItsRowBack) {
  struct Case {
    const char* name;
    int messageRow;  // within the status region
    int shownOn;     // screen rows
    int reasonOn;
  };
  // Over a row long, and ending in what the markup writer would act on.
  const std::string reason = std::string(76, 'r') + R"(\!ab\@cd)";
  const std::string message = "Printer LPT1 error 162 -- Any key";
  // The reason normally goes on the row below. A message on row 24 has none below it, so row 22,
  // the last of the data region, is borrowed.
  for (const Case& test : {Case{"message on the first row", 1, 23, 24},
                           Case{"message on the second row", 2, 24, 22}}) {
    SCOPED_TRACE(test.name);
    PrinterBench bench;
    bench.pc.printers.failureReason = reason;
    bench.console.ClearRegion(ScreenRegion::kData);
    // Row 18 of the data region is screen row 22, the one that may be borrowed. Reversed text
    // there makes a lost attribute as visible as a lost character.
    bench.console.WriteMarkup(1, 18, MarkupStyle::kReverse, R"(\!the data region's last row\!)");
    const std::string dataRow = bench.pc.Row(22);
    const std::string dataMarks = bench.pc.RowAttributes(22);
    bench.console.SelectRegion(ScreenRegion::kStatus);
    bench.pc.screen.GoToXY(1, test.messageRow);
    std::vector<std::string> rowsAtKey;
    // Five entries for one key: rows 22 to 24, the attributes of the reason's row, and the cursor
    // as "column,row". A second key request would make ten.
    bench.pc.keys.beforeKey = [&] {
      for (int row = 22; row <= 24; ++row) rowsAtKey.push_back(bench.pc.Row(row));
      rowsAtKey.push_back(bench.pc.RowAttributes(test.reasonOn));
      rowsAtKey.push_back(std::to_string(bench.pc.screen.CursorColumn()) + "," +
                          std::to_string(bench.pc.screen.CursorRow()));
    };
    bench.pc.Type({Char(' ')});
    bench.printer.ReportPrinterError(bench.console, 1, 162);

    ASSERT_EQ(rowsAtKey.size(), 5U) << "one key is asked for";
    // Screen row 22 is entry 0, so row 24 is entry 2.
    const auto atKey = [&](int row) { return rowsAtKey[static_cast<std::size_t>(row - 22)]; };
    EXPECT_EQ(Trimmed(atKey(test.shownOn)), message) << "the message as it always was";
    // 38 characters, three dots and 39 more: 31 times 'r' and the 8 of the markup.
    EXPECT_EQ(atKey(test.reasonOn),
              std::string(38, 'r') + "..." + std::string(31, 'r') + R"(\!ab\@cd)")
        << "every column, the 80th too, the word cut in its middle";
    EXPECT_EQ(rowsAtKey[3], std::string(80, '.')) << "plain, not markup";
    // The message has 33 characters, so the cursor waits in column 34 of its row, although the
    // reason was written to another row.
    EXPECT_EQ(rowsAtKey[4], std::to_string(message.size() + 1) + "," + std::to_string(test.shownOn))
        << "the cursor after the message";
    // A character in the last column of row 24 could scroll the screen, and an unchanged row 22
    // shows that it did not. When row 22 itself holds the reason, it can only be compared after
    // the key.
    if (test.reasonOn != 22) {
      EXPECT_EQ(atKey(22), dataRow) << "nothing scrolled";
    }
    EXPECT_EQ(bench.pc.Row(22), dataRow) << "the data region's row is given back";
    EXPECT_EQ(bench.pc.RowAttributes(22), dataMarks);
    EXPECT_EQ(Trimmed(bench.pc.Row(23)) + Trimmed(bench.pc.Row(24)), "")
        << "the message and the reason are gone after the key";
  }
}

TEST(SelectPrinter, ReopensTheStreamOnTheNamedDevice) {
  PrinterBench bench;
  // 0 means that both the close of the old port and the open of the new one went well.
  EXPECT_EQ(bench.printer.SelectPrinter(3), 0);
  EXPECT_EQ(bench.pc.printers.opened, (std::vector<std::string>{"LPT1", "LPT3"}));
  EXPECT_EQ(bench.pc.printers.closes, 1);
  EXPECT_EQ(bench.pc.printers.openDevice, "LPT3");
  EXPECT_EQ(bench.printer.Settings().printerNumber, 1) << "the caller keeps the number";
}

TEST(SelectPrinter, APortThatDoesNotOpenIsNotReadyUntilItDoes) {
  PrinterBench bench;
  bench.pc.printers.openFailure["LPT2"] = printer_error::kAccessDenied;
  EXPECT_EQ(bench.printer.SelectPrinter(2), printer_error::kAccessDenied);
  EXPECT_FALSE(bench.printer.PrinterStatusOk(2))
      << "its status byte says ready, but nothing is open";
  bench.pc.printers.openFailure.clear();
  // The port became able to open before this call, but only selecting it again makes it ready.
  EXPECT_EQ(bench.printer.SelectPrinter(2), 0);
  EXPECT_TRUE(bench.printer.PrinterStatusOk(2));
}

TEST(SelectPrinter, AFailedCloseIsReportedAndTheNewPortStillOpens) {
  PrinterBench bench;
  bench.pc.printers.closeFailure = printer_error::kWriteFault;
  // A result other than 0 need not mean that the port is closed: here it reports the old port's
  // close while the new one is open and ready.
  EXPECT_EQ(bench.printer.SelectPrinter(2), printer_error::kWriteFault);
  EXPECT_TRUE(bench.printer.PrinterStatusOk(2));
}

TEST(PrintJob, AFailedWriteSkipsTheRestOfTheJobOnly) {
  PrinterBench bench;
  // One write goes through and the second fails: "first" is printed, the line end fails, and the
  // form feed character is not even tried.
  bench.pc.printers.writeFailure["LPT1"] = {1, printer_error::kOutOfPaper};
  bench.printer.BeginJob(PrintJob::kForm);
  bench.printer.Write("first");
  bench.printer.EndLine();
  bench.printer.WriteChar(12);
  // The calls in between report nothing, so EndJob is where the caller learns of the failure.
  EXPECT_EQ(bench.printer.EndJob(), printer_error::kOutOfPaper);
  EXPECT_EQ(bench.pc.printers.writes["LPT1"], 2U) << "nothing is tried after the failure";
  ASSERT_EQ(bench.pc.printers.jobs.size(), 1U);
  EXPECT_TRUE(bench.pc.printers.jobs[0].ended) << "the device's job is closed all the same";

  bench.pc.printers.writeFailure.clear();
  bench.printer.BeginJob(PrintJob::kForm);
  bench.printer.Write("again");
  EXPECT_EQ(bench.printer.EndJob(), 0) << "the next job starts clean";
  // The two texts stand side by side because neither the line end nor the form feed of the failed
  // job reached the port.
  EXPECT_EQ(bench.pc.printers.output["LPT1"], "firstagain");
}

TEST(PrintJob, AFailedEndIsTheJobsFailure) {
  PrinterBench bench;
  // The write itself succeeds, so the code returned below can only come from closing the job.
  bench.pc.printers.endJobFailure["LPT1"] = printer_error::kGeneralFailure;
  bench.printer.BeginJob(PrintJob::kForm);
  bench.printer.WriteChar(12);
  EXPECT_EQ(bench.printer.EndJob(), printer_error::kGeneralFailure);
}

TEST(PrinterPrompts, ShowAndSetTheSettings) {
  PrinterBench bench;
  CharSet exitKeys;
  exitKeys.set(27).set('M');
  // Two digits complete the margin, so no Enter is scripted.
  bench.pc.Type({Char('1'), Char('2')});
  bench.printer.AskLeftMargin(bench.console, 0, 99, 2, exitKeys);
  EXPECT_EQ(bench.printer.Settings().leftMargin, 12);
  EXPECT_EQ(bench.statusAtKeys.front(), "Printer left margin (0 .. 99): [4]")
      << "the margin after start-up is 4";

  // The second prompt needs an empty row, or remains of the first could end up in the row that is
  // compared.
  bench.console.ClearRegion(ScreenRegion::kStatus);
  // reset() empties the set first; otherwise 'M' would still end the new prompt.
  exitKeys.reset().set(27).set('S');
  bench.pc.Type({Char('3')});
  bench.printer.AskPrinterNumber(bench.console, 1, 3, exitKeys);
  EXPECT_EQ(bench.printer.Settings().printerNumber, 3);
  // Recorded before the digit was typed, so it shows the old number 1 although the setting is 3 by
  // now.
  EXPECT_EQ(bench.statusAtKeys.back(), "Printer number (1 .. 3): [1]");
}

}  // namespace
}  // namespace formpad
