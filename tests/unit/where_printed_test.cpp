#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/cp437.h"
#include "print/print_menu.h"
#include "program_fixture.h"

namespace formpad {
namespace {

using testing::Char;
using testing::Extended;
using testing::FakePc;
using testing::kEscKey;
using testing::ProgramFixture;
using testing::Trimmed;

constexpr int kLastRow = 24;
const KeyStroke kAltP = Extended(scan::kP);

std::string Note(int port, std::string_view what = "Form 1 printed") {
  const std::string digit = std::to_string(port);
  return std::string(what) + " to lpt" + digit + ".prn in this folder; FORMPAD_LPT" + digit +
         " names a printer";
}

constexpr std::string_view kPrintMenuLine =
    " Print form  Alignment pattern  Feed  Select printer  Margin Esc-exit";
constexpr std::string_view kFeedMenuLine = " FormFeed   PageFeed  Esc-exit";
constexpr std::string_view kCommandLine =
    "F1-help    Alt- Print - Erase - Mark - Copy - Quit or Esc";

// Everything the operator sees: every cell and the cursor.
struct Sight {
  std::vector<Cell> cells;
  int column = 0;
  int row = 0;
  friend bool operator==(const Sight&, const Sight&) = default;
};

Sight SightOf(const TextScreen& screen) {
  Sight sight{{}, screen.CursorColumn(), screen.CursorRow()};
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      sight.cells.push_back(screen.At(column, row));
    }
  }
  return sight;
}

std::string RowOf(const Sight& sight, int row) {
  std::string text;
  const auto first = static_cast<std::size_t>((row - 1) * TextScreen::kColumns);
  for (std::size_t at = first; at < first + TextScreen::kColumns; ++at) {
    text.push_back(static_cast<char>(sight.cells[at].character));
  }
  return Trimmed(text);
}

bool PlainRow(const Sight& sight, int row) {
  const auto first = sight.cells.begin() + (row - 1) * TextScreen::kColumns;
  return std::all_of(first, first + TextScreen::kColumns,
                     [](const Cell& cell) { return cell.attribute == 0x07; });
}

// The sight with one row taken from another, to compare the rest.
Sight WithRowOf(Sight sight, const Sight& other, int row) {
  const auto first = static_cast<std::size_t>((row - 1) * TextScreen::kColumns);
  for (std::size_t at = first; at < first + TextScreen::kColumns; ++at) {
    sight.cells[at] = other.cells[at];
  }
  return sight;
}

// The whole program on the PC in memory, and what it showed at every key
// wait; `prepare` sets up its printers before it starts.
struct Watched : ProgramFixture {
  std::vector<Sight> atWaits;
  std::vector<std::string> lastRowAtWaits;

  Watched(const std::function<void(FakePc&)>& prepare, const std::vector<KeyStroke>& keys) {
    prepare(pc);
    pc.keys.beforeKey = [this] {
      atWaits.push_back(SightOf(pc.screen));
      lastRowAtWaits.push_back(testing::Trimmed(pc.Row(kLastRow)));
    };
    for (const KeyStroke& key : keys) pc.keys.Push(key);
    RunUntilKeysRunOut();
  }
};

void Lpt1ToItsDefaultFile(FakePc& pc) {
  pc.printers.destinations[0] = {"lpt1.prn", true};
}
void Lpt1ToAPrinter(FakePc& pc) {
  pc.printers.destinations[0] = {"/dev/usb/lp0", false};
}

// Each job is confirmed at the next key wait, on row 24 over whatever comes
// next, one to the default file with where that file is; that key is not
// lost and does what it always does, and from then on the screen is, cell
// for cell, the one a run with a printer named shows.
TEST(JobConfirmation, AfterEachJobUntilTheNextKey) {
  struct Case {
    const char* name;
    std::vector<KeyStroke> job;  // from the editor to the job's end
    std::string_view under;      // row 23 while the note shows
    KeyStroke next;
    std::string_view afterNext;  // row 23 once the next key has acted
    std::string_view what;       // the note's start
  };
  const std::vector<Case> cases{
      // A typed character leaves row 24 alone: only the note's going clears it.
      {"form, then a character",
       {kAltP, Char('p')},
       kCommandLine,
       Char('Z'),
       kCommandLine,
       "Form 1 printed"},
      // Alt-P reaches the field editor as 0 and then its scan code.
      {"form, then Alt-P",
       {kAltP, Char('p')},
       kCommandLine,
       kAltP,
       kPrintMenuLine,
       "Form 1 printed"},
      // A key the menu does not offer is passed over, and takes the note along.
      {"alignment pattern, then a key passed over",
       {kAltP, Char('a')},
       kPrintMenuLine,
       Char('x'),
       kPrintMenuLine,
       "Pattern printed"},
      {"alignment pattern, then F",
       {kAltP, Char('a')},
       kPrintMenuLine,
       Char('f'),
       kFeedMenuLine,
       "Pattern printed"},
      {"form feed",
       {kAltP, Char('f'), Char('f')},
       kPrintMenuLine,
       Char('m'),
       "Printer left margin (0 .. 99): [4]",
       "Feed sent"},
      {"page feed",
       {kAltP, Char('f'), Char('p')},
       kPrintMenuLine,
       kEscKey,
       kCommandLine,
       "Feed sent"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<KeyStroke> keys = test.job;
    keys.push_back(test.next);
    const Watched noted(Lpt1ToItsDefaultFile, keys);
    const Watched plain(Lpt1ToAPrinter, keys);
    const std::size_t atNote = test.job.size();
    ASSERT_EQ(noted.atWaits.size(), atNote + 2);
    ASSERT_EQ(plain.atWaits.size(), atNote + 2);

    EXPECT_EQ(noted.lastRowAtWaits[atNote], Note(1, test.what));
    EXPECT_EQ(plain.lastRowAtWaits[atNote], std::string(test.what) + ": LPT1, /dev/usb/lp0");
    EXPECT_TRUE(PlainRow(noted.atWaits[atNote], kLastRow)) << "the note is plain text";
    EXPECT_EQ(WithRowOf(noted.atWaits[atNote], plain.atWaits[atNote], kLastRow),
              plain.atWaits[atNote])
        << "the note covers row 24 and nothing else";
    EXPECT_EQ(RowOf(noted.atWaits[atNote], 23), test.under);
    EXPECT_EQ(RowOf(noted.atWaits.back(), 23), test.afterNext) << "the next key did its work";
    // Row 24 under the print menu tells each one's own printer.
    const auto sameBut24 = [](const Sight& mine, const Sight& other) {
      return WithRowOf(mine, other, kLastRow) == other;
    };
    for (std::size_t wait = 0; wait < atNote; ++wait) {
      EXPECT_TRUE(sameBut24(noted.atWaits[wait], plain.atWaits[wait]))
          << "no note before the job, wait " << wait;
    }
    EXPECT_TRUE(sameBut24(noted.atWaits.back(), plain.atWaits.back()))
        << "the screen after the next key";
    if (test.afterNext == kPrintMenuLine) {
      EXPECT_EQ(noted.lastRowAtWaits.back(), "LPT1 lpt1.prn   margin 4");
      EXPECT_EQ(plain.lastRowAtWaits.back(), "LPT1 /dev/usb/lp0   margin 4");
    }
    EXPECT_EQ(noted.pc.printers.output, plain.pc.printers.output);
    EXPECT_EQ(noted.program.Form().values, plain.program.Form().values);
  }
}

// The console's side of it: the note waits for a read that waits for a key,
// not one that hands out the scan code a key still owes, and either read
// gives the row back before it returns.
TEST(NoteUntilNextKey, ShowsWhileAKeyIsWaitedFor) {
  FakePc pc;
  Console console{pc.platform()};
  pc.screen.Poke(1, kLastRow, Cell{'#', 0x70});
  const Sight before = SightOf(pc.screen);
  std::vector<std::string> lastRowAtWaits;
  pc.keys.beforeKey = [&] { lastRowAtWaits.push_back(testing::Trimmed(pc.Row(kLastRow))); };
  pc.Type({Extended(scan::kF1), Char('x'), Char('y')});
  EXPECT_EQ(console.ReadChar(), 0);
  console.NoteUntilNextKey(kLastRow, "a note");
  EXPECT_EQ(console.ReadChar(), scan::kF1) << "the owed scan code, no key waited for";
  EXPECT_EQ(console.ReadChar(), 'x');
  EXPECT_EQ(SightOf(pc.screen), before);
  console.NoteUntilNextKey(kLastRow, "another note");
  EXPECT_EQ(console.ReadKeyStroke(), Char('y'));
  EXPECT_EQ(SightOf(pc.screen), before);
  EXPECT_EQ(lastRowAtWaits, (std::vector<std::string>{"#", "a note", "another note"}));
}

// Only a job that went through is confirmed: not one that failed (its
// message is what shows), not one the printer was not ready for.
TEST(JobConfirmation, NoneForAFailedJobOrAPrinterNotReady) {
  struct Case {
    const char* name;
    std::function<void(FakePc&)> prepare;
    std::vector<KeyStroke> keys;  // the job, and any key its message waits for
    std::string_view message;     // row 23 at the wait after the job
  };
  const std::vector<Case> cases{
      {"a write that fails",
       [](FakePc& pc) {
         Lpt1ToItsDefaultFile(pc);
         pc.printers.writeFailure["LPT1"] = {3, printer_error::kWriteFault};
       },
       {kAltP, Char('p'), Char(' ')},
       "Printer LPT1 error 160 -- Any key"},
      {"a feed whose end fails",
       [](FakePc& pc) {
         Lpt1ToItsDefaultFile(pc);
         pc.printers.endJobFailure["LPT1"] = printer_error::kGeneralFailure;
       },
       {kAltP, Char('f'), Char('f'), Char(' ')},
       "Printer LPT1 error 162 -- Any key"},
      {"not ready",
       [](FakePc& pc) {
         Lpt1ToItsDefaultFile(pc);
         pc.printers.status[0] = 0xB0;
       },
       {kAltP, Char('a'), Char(' ')},
       "Printer LPT1 not ready -- Any key"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Watched run(test.prepare, test.keys);
    const std::size_t afterJob = test.keys.size() - (test.message == kCommandLine ? 0 : 1);
    ASSERT_EQ(run.atWaits.size(), test.keys.size() + 1);
    EXPECT_EQ(RowOf(run.atWaits[afterJob], 23), test.message);
    // Nothing but the print menu's own row of settings.
    for (const std::string& lastRow : run.lastRowAtWaits) {
      EXPECT_TRUE(lastRow.empty() || lastRow == "LPT1 lpt1.prn   margin 4") << lastRow;
    }
  }
}

TEST(JobConfirmation, NamesThePortsFile) {
  const Watched run(
      [](FakePc& pc) {
        pc.printers.destinations[2] = {"lpt3.prn", true};
      },
      {kAltP, Char('s'), Char('3'), Char('p')});
  EXPECT_EQ(run.lastRowAtWaits.back(), Note(3));
  EXPECT_EQ(run.pc.printers.jobs.at(0).device, "LPT3");
}

// Every kind of port has its words: where the job went, a queue's job
// named, and a job whose end a scheduler has yet to tell said to be told.
TEST(JobConfirmation, SaysWhereTheJobWentForEveryKindOfPort) {
  struct Case {
    PortDestination destination;
    JobReceipt receipt;
    std::string_view label;
    std::string_view note;
  };
  JobReceipt printedJob;
  printedJob.jobName = "job 17";
  JobReceipt openJob = printedJob;
  openJob.open = true;
  for (const Case& c : {
           Case{{"lpt2.prn", true},
                {},
                "Form 3",
                "Form 3 printed to lpt2.prn in this folder; "
                "FORMPAD_LPT2 names a printer"},
           Case{{"/dev/usb/lp0", false}, {}, "Form 3", "Form 3 printed: LPT2, /dev/usb/lp0"},
           Case{{"/srv/forms.prn", false}, {}, "Pattern", "Pattern printed: LPT2, /srv/forms.prn"},
           Case{{"|lp -d epson", false}, {}, "Form 3", "Form 3 sent: LPT2, |lp -d epson"},
           Case{{"cups:epson", false},
                printedJob,
                "Form 3",
                "Form 3 printed: LPT2, cups:epson job 17"},
           Case{{"cups:epson", false},
                openJob,
                "Form 3",
                "Form 3 is with the scheduler: LPT2, cups:epson job 17; its end will be told"},
           Case{{"/dev/usb/lp0", false}, {}, "Feed", "Feed sent: LPT2, /dev/usb/lp0"},
       }) {
    EXPECT_EQ(JobConfirmation(c.label, 2, c.destination, c.receipt), c.note);
  }
}

// The print menu on the PC in memory, its printers' destinations given, and
// rows 23 and 24 whenever a key is waited for.
struct PromptBench {
  FakePc pc;
  Console console{pc.platform()};
  Printer printer{pc.printers, pc.exitChain};
  FormTable values = SampleForm();
  std::vector<std::string> promptAtWaits;
  std::vector<std::string> lastRowAtWaits;
  std::vector<Sight> atWaits;

  explicit PromptBench(const std::array<PortDestination, 3>& destinations) {
    pc.printers.destinations = destinations;
    printer.InitPrinter();
    pc.keys.beforeKey = [this] {
      promptAtWaits.push_back(testing::Trimmed(pc.Row(23)));
      lastRowAtWaits.push_back(pc.Row(kLastRow));
      atWaits.push_back(SightOf(pc.screen));
    };
  }
  void RunPrintMenu(std::initializer_list<KeyStroke> keys) {
    pc.Type(keys);
    try {
      PrintMenu(console, printer, values);
    } catch (const testing::ScriptExhausted&) {
    }
  }
};

constexpr std::string_view kPrinterPrompt = "Printer number (1 .. 3): [1]";

// The whole row as the prompt shows it: where each port prints, a long one
// cut in its middle so that all fit in 80 columns, a short one never cut for
// a long one's sake, and what the screen cannot show as '?'.
TEST(PrinterNumberRow, ShowsWhereEachPortPrints) {
  struct Case {
    const char* name;
    std::array<PortDestination, 3> destinations;
    std::string row;
  };
  const std::string longPath =
      "/home/operator/forms/2024/returns/first-quarter-batch/printer-output.prn";
  const std::string longCommand =
      "|lp -d accounting-laser-on-the-second-floor -o raw -o job-priority=90";
  const std::string longFile = "/var/spool/formpad/tractor-feed-printer-in-the-back-office.out";
  const std::vector<Case> cases{
      {"default files",
       {{{"lpt1.prn", true}, {"lpt2.prn", true}, {"lpt3.prn", true}}},
       "1 lpt1.prn   2 lpt2.prn   3 lpt3.prn"},
      {"a path, a command and a queue",
       {{{"/dev/usb/lp0", false}, {"|lp -d epson -o raw", false}, {"cups:epson", false}}},
       "1 /dev/usb/lp0   2 |lp -d epson -o raw   3 cups:epson"},
      {"the default queue",
       {{{"lpt1.prn", true}, {"cups:", false}, {"lpt3.prn", true}}},
       "1 lpt1.prn   2 cups:   3 lpt3.prn"},
      {"one long path",
       {{{"lpt1.prn", true}, {longPath, false}, {"cups:epson", false}}},
       "1 lpt1.prn   2 /home/operator/forms/20...batch/printer-output.prn   3 cups:epson"},
      {"two long ones share the room",
       {{{longCommand, false}, {"lpt2.prn", true}, {longFile, false}}},
       "1 |lp -d accoun...ob-priority=90   2 lpt2.prn   3 /var/spool/fo...ack-office.out"},
      {"three long ones",
       {{{"/srv/a-very-long-name-for-the-first-printer-port-file.out", false},
         {"/srv/a-very-long-name-for-the-second-printer-port-file.out", false},
         {"/srv/a-very-long-name-for-the-third-printer-port-file.out", false}}},
       "1 /srv/a-ve...t-file.out   2 /srv/a-ver...t-file.out   3 /srv/a-ver...t-file.out"},
      // ESC, BEL, a C1 control, a byte that is not UTF-8, a character the
      // code page lacks; a character it has is shown as itself.
      {"control bytes and what the code page lacks",
       {{{"|lp -d \x1b[2Jq\a", false},
         {"/srv/b\xc3\xbcro\xc2\x85\xff", false},
         {"cups:\xe2\x82\xac", false}}},
       "1 |lp -d ?[2Jq?   2 /srv/b" + Cp437FromUtf8("ü") + "ro??   3 cups:?"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PromptBench bench(test.destinations);
    bench.RunPrintMenu({Char('s')});
    ASSERT_EQ(bench.promptAtWaits.size(), 2U);
    EXPECT_EQ(bench.promptAtWaits[1], kPrinterPrompt);
    EXPECT_EQ(testing::Trimmed(bench.lastRowAtWaits[1]), test.row);
    EXPECT_TRUE(PlainRow(bench.atWaits[1], kLastRow));
    EXPECT_EQ(bench.pc.screen.CursorRow(), 23) << "the prompt waits on its own row";
    EXPECT_EQ(bench.pc.screen.CursorColumn(), static_cast<int>(kPrinterPrompt.size()) + 2);
  }
}

// The row stays while the prompt is up, a refused digit's new prompt too,
// and goes with the prompt however it ends: the menu has row 24 for its
// settings again.
TEST(PrinterNumberRow, GoesWhenThePromptEnds) {
  const std::array<PortDestination, 3> destinations{
      {{"lpt1.prn", true}, {"/dev/usb/lp0", false}, {"|lp", false}}};
  const std::string row = "1 lpt1.prn   2 /dev/usb/lp0   3 |lp";
  struct Case {
    const char* name;
    std::initializer_list<KeyStroke> keys;
  };
  for (const Case& test : {Case{"Esc", {Char('s'), Char('x'), Char('4'), kEscKey}},
                           Case{"S", {Char('s'), Char('4'), Char('s')}},
                           Case{"a digit", {Char('s'), Char('0'), Char('2')}}}) {
    SCOPED_TRACE(test.name);
    PromptBench bench(destinations);
    bench.RunPrintMenu(test.keys);
    const std::size_t waits = test.keys.size() + 1;
    ASSERT_EQ(bench.promptAtWaits.size(), waits);
    for (std::size_t wait = 1; wait + 1 < waits; ++wait) {
      EXPECT_EQ(bench.promptAtWaits[wait].substr(0, kPrinterPrompt.size()), kPrinterPrompt);
      EXPECT_EQ(testing::Trimmed(bench.lastRowAtWaits[wait]), row) << "wait " << wait;
    }
    EXPECT_EQ(bench.promptAtWaits.back(), kPrintMenuLine);
    EXPECT_EQ(WithRowOf(bench.atWaits.back(), bench.atWaits.front(), 24), bench.atWaits.front())
        << "the menu as it was before S";
    EXPECT_EQ(testing::Trimmed(bench.lastRowAtWaits.back()), std::string(test.name) == "a digit"
                                                                 ? "LPT2 /dev/usb/lp0   margin 4"
                                                                 : "LPT1 lpt1.prn   margin 4")
        << "the printer in force";
  }
}

}  // namespace
}  // namespace formpad
