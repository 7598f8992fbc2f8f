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

struct PrinterBench {
  FakePc pc;
  Console console{pc.platform()};
  Printer printer{pc.printers, pc.exitChain};
  std::vector<std::string> statusAtKeys;  // status row 1 whenever a key is asked for

  PrinterBench() {
    printer.InitPrinter();
    console.ClearRegion(ScreenRegion::kStatus);
    pc.keys.beforeKey = [this] { statusAtKeys.push_back(Trimmed(pc.Row(23))); };
  }
};

TEST(PrinterStatusOk, ReadyIsNotBusyAndSelectedWithoutFaults) {
  struct Case {
    std::uint8_t status;
    bool ready;
  };
  for (const Case test :
       {Case{0x90, true}, Case{0xD0, true}, Case{0x96, true}, Case{0x10, false}, Case{0xB0, false},
        Case{0x98, false}, Case{0x91, false}, Case{0x80, false}}) {
    SCOPED_TRACE(static_cast<int>(test.status));
    PrinterBench bench;
    bench.pc.printers.status = {test.status, 0x90, 0x90};
    EXPECT_EQ(bench.printer.PrinterStatusOk(1), test.ready);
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
  ASSERT_EQ(bench.printer.SelectPrinter(2), 0);
  bench.pc.printers.status = {0x90, 0xB0, 0x90};
  bench.pc.Type({Char('x')});
  EXPECT_FALSE(bench.printer.PrinterReady(bench.console, 2));
  EXPECT_EQ(bench.statusAtKeys, std::vector<std::string>{"Printer LPT2 not ready -- Any key"});
  EXPECT_EQ(bench.pc.speaker.ToneStarts(110).size(), 5U);
  EXPECT_EQ(Trimmed(bench.pc.Row(23)), "") << "the message is gone after its key";
  EXPECT_EQ(bench.pc.keys.Remaining(), 0U);
}

TEST(SelectPrinter, ReopensTheStreamOnTheNamedDevice) {
  PrinterBench bench;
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
  EXPECT_EQ(bench.printer.SelectPrinter(2), 0);
  EXPECT_TRUE(bench.printer.PrinterStatusOk(2));
}

TEST(SelectPrinter, AFailedCloseIsReportedAndTheNewPortStillOpens) {
  PrinterBench bench;
  bench.pc.printers.closeFailure = printer_error::kWriteFault;
  EXPECT_EQ(bench.printer.SelectPrinter(2), printer_error::kWriteFault);
  EXPECT_TRUE(bench.printer.PrinterStatusOk(2));
}

TEST(PrintJob, AFailedWriteSkipsTheRestOfTheJobOnly) {
  PrinterBench bench;
  bench.pc.printers.writeFailure["LPT1"] = {1, printer_error::kOutOfPaper};
  bench.printer.BeginJob(PrintJob::kForm);
  bench.printer.Write("first");
  bench.printer.EndLine();
  bench.printer.WriteChar(12);
  EXPECT_EQ(bench.printer.EndJob(), printer_error::kOutOfPaper);
  EXPECT_EQ(bench.pc.printers.writes["LPT1"], 2U) << "nothing is tried after the failure";
  ASSERT_EQ(bench.pc.printers.jobs.size(), 1U);
  EXPECT_TRUE(bench.pc.printers.jobs[0].ended) << "the device's job is closed all the same";

  bench.pc.printers.writeFailure.clear();
  bench.printer.BeginJob(PrintJob::kForm);
  bench.printer.Write("again");
  EXPECT_EQ(bench.printer.EndJob(), 0) << "the next job starts clean";
  EXPECT_EQ(bench.pc.printers.output["LPT1"], "firstagain");
}

TEST(PrintJob, AFailedEndIsTheJobsFailure) {
  PrinterBench bench;
  bench.pc.printers.endJobFailure["LPT1"] = printer_error::kGeneralFailure;
  bench.printer.BeginJob(PrintJob::kForm);
  bench.printer.WriteChar(12);
  EXPECT_EQ(bench.printer.EndJob(), printer_error::kGeneralFailure);
}

TEST(PrinterPrompts, ShowAndSetTheSettings) {
  PrinterBench bench;
  CharSet exitKeys;
  exitKeys.set(27).set('M');
  bench.pc.Type({Char('1'), Char('2')});
  bench.printer.AskLeftMargin(bench.console, 0, 99, 2, exitKeys);
  EXPECT_EQ(bench.printer.Settings().leftMargin, 12);
  EXPECT_EQ(bench.statusAtKeys.front(), "Printer left margin (0 .. 99): [4]")
      << "the margin after start-up is 4";

  bench.console.ClearRegion(ScreenRegion::kStatus);
  exitKeys.reset().set(27).set('S');
  bench.pc.Type({Char('3')});
  bench.printer.AskPrinterNumber(bench.console, 1, 3, exitKeys);
  EXPECT_EQ(bench.printer.Settings().printerNumber, 3);
  EXPECT_EQ(bench.statusAtKeys.back(), "Printer number (1 .. 3): [1]");
}

}  // namespace
}  // namespace formpad
