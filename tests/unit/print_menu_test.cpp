/*
 * The tests run PrintMenu on a PC held in memory: keys come from a script, and the screen rows,
 * the tones and the bytes for each port are read back afterwards. MenuBench joins these parts and
 * notes the two status rows at each request for a key, so a test can look at a message that a
 * later key wiped away. A script may end while the menu still waits; the bench turns that into a
 * false result, and the screen stays as it was for the checks. Expected form bytes come from
 * PrintForm run directly on a second PC, so the comparisons show that the menu sends the right job
 * with the right settings, not what a form looks like on paper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/console.h"
#include "fakes/fake_pc.h"
#include "platform/cp437.h"
#include "print/paper_thickness_help.h"
#include "print/print_layout.h"
#include "print/print_menu.h"

namespace formpad {
namespace {

using testing::Char;
using testing::Extended;
using testing::FakePc;
using testing::kEnterKey;
using testing::kEscKey;
using testing::MemoryPrinters;

constexpr std::string_view kPrintMenuLine =
    " Print form  Alignment pattern  Feed  Select printer  Margin Esc-exit";
// One mark for each column of the line above: 'r' is highlighted, '.' is plain. The highlight
// takes in the blank before a key letter, so " P" is "rr", while "Esc" is "rrr" without a blank. A
// change to the menu's wording or spacing must move the marks with it.
constexpr std::string_view kPrintMenuMarks =
    "rr..........rr.................rr....rr..............rr......rrr.....";
constexpr std::string_view kFeedMenuLine = " FormFeed   PageFeed  Esc-exit";
// Same notation: " F" at the start, " P" after nine plain columns, then "Esc".
constexpr std::string_view kFeedMenuMarks = "rr.........rr.........rrr.....";

using testing::Trimmed;

// The bytes of one form, printed on a PC of its own.
std::string FormBytes(const FormTable& values, int margin) {
  // A PC apart from the caller's bench, so that these bytes and jobs do not mix with those being
  // checked.
  FakePc pc;
  Console console{pc.platform()};
  Printer printer{pc.printers, pc.exitChain};
  printer.InitPrinter();
  // Set after InitPrinter, so that start-up cannot put its own margin back over the one asked for.
  printer.Settings().leftMargin = margin;
  PrintForm(console, printer, values, PrintJob::kForm);
  return pc.printers.output["LPT1"];
}

// What a form feed sends: 22 line ends, 44 bytes, where a page feed is the single byte "\f".
const std::string kTwentyTwoLineEnds = [] {
  std::string ends;
  for (int line = 0; line < 22; ++line) ends += "\r\n";
  return ends;
}();

// The print menu on a PC in memory with the sample form typed, LPT1 open.
struct MenuBench {
  // Declared first because console and printer are built from it. Members are constructed in this
  // order and destroyed in reverse, so the PC outlives both.
  FakePc pc;
  Console console{pc.platform()};
  Printer printer{pc.printers, pc.exitChain};
  FormTable values = SampleForm();
  std::vector<std::string> statusAtKeys;   // status row 1 whenever a key is asked for
  std::vector<std::string> lastRowAtKeys;  // status row 2 likewise

  // The hook captures this, so a bench has to stay where it was built. It also runs for the
  // request that finds the script empty: entry i of the two lists is the screen when key i was
  // asked for, and a run that ends for want of keys leaves one more entry at the end.
  MenuBench() {
    printer.InitPrinter();
    pc.keys.beforeKey = [this] {
      statusAtKeys.push_back(Trimmed(pc.Row(23)));
      lastRowAtKeys.push_back(Trimmed(pc.Row(24)));
    };
  }
  // True when the menu closed; false when it was still asking for a key as
  // the script ran out.
  bool RunPrintMenu(std::initializer_list<KeyStroke> keys) {
    // These keys go behind any a test has already pushed, so a test may queue the keys of its case
    // first and pass only the closing one, or none.
    pc.Type(keys);
    try {
      PrintMenu(console, printer, values);
      // Reached only when PrintMenu returns by itself. Otherwise the exception leaves it in
      // mid-wait, with screen, settings and printed bytes kept, and another call opens the menu
      // anew on the same PC.
      return true;
    } catch (const testing::ScriptExhausted&) {
      return false;
    }
  }
  // Compares whole trimmed rows, at any key request so far, including those of earlier runs unless
  // the list was cleared.
  bool Seen(std::string_view status) const {
    return std::find(statusAtKeys.begin(), statusAtKeys.end(), status) != statusAtKeys.end();
  }
  std::string StatusLine() const { return Trimmed(pc.Row(23)); }
  // One buzz starts its 110 tone five times, so ten starts are two buzzes. The division drops a
  // remainder: seven starts would count as one.
  std::size_t Buzzes() const { return pc.speaker.ToneStarts(110).size() / 5; }
  // A port listed without bytes counts as unprinted, but a job that was begun does not, even if it
  // wrote nothing.
  bool NothingPrinted() const {
    for (const auto& [device, bytes] : pc.printers.output) {
      if (!bytes.empty()) return false;
    }
    return pc.printers.jobs.empty();
  }
};

TEST(PrintMenu, ShowsItsLineWithTheKeysHighlighted) {
  MenuBench bench;
  // With no keys the run ends at the first request, just after the menu has been drawn.
  EXPECT_FALSE(bench.RunPrintMenu({}));
  EXPECT_EQ(bench.StatusLine(), kPrintMenuLine);
  // Only the columns under the text are compared; the rest of the row is left out.
  EXPECT_EQ(bench.pc.RowAttributes(23).substr(0, kPrintMenuMarks.size()), kPrintMenuMarks);
  EXPECT_EQ(Trimmed(bench.pc.Row(24)), "LPT1 /dev/usb/lp0   margin 4")
      << "the printer and margin in force";
}

// The row below the menu follows the port and the margin the menu set, and
// goes with the menu.
TEST(PrintMenu, ShowsThePrinterAndMarginInForceBelowIt) {
  MenuBench bench;
  // 's' and '2' choose LPT2, 'm' with '1' and '2' sets margin 12, and Esc then leaves. No Enter is
  // scripted after either prompt. The first entry is therefore the row before any change and the
  // last one the row while Esc was awaited.
  EXPECT_TRUE(bench.RunPrintMenu({Char('s'), Char('2'), Char('m'), Char('1'), Char('2'), kEscKey}))
      << "left with Esc";
  EXPECT_EQ(bench.lastRowAtKeys.front(), "LPT1 /dev/usb/lp0   margin 4");
  EXPECT_EQ(bench.lastRowAtKeys.back(), "LPT2 /dev/usb/lp1   margin 12");
  EXPECT_EQ(Trimmed(bench.pc.Row(24)), "") << "gone with the menu";
}

TEST(PrintMenu, KeysWorkAloneShiftedAndWithAlt) {
  struct Case {
    const char* name;
    KeyStroke p;
    KeyStroke f;
  };
  // Each spelling of the keys gets three new benches, because output and jobs add up within one.
  for (const Case& test :
       {Case{"alone", Char('p'), Char('f')}, Case{"shifted", Char('P'), Char('F')},
        Case{"with Alt", Extended(scan::kP), Extended(scan::kF)}}) {
    SCOPED_TRACE(test.name);
    MenuBench print;
    EXPECT_TRUE(print.RunPrintMenu({test.p})) << "a printed form closes the menu";
    EXPECT_EQ(print.pc.printers.output["LPT1"], FormBytes(print.values, 4));
    EXPECT_EQ(print.pc.printers.jobs.at(0).kind, PrintJob::kForm);

    MenuBench pageFeed;
    // The same P key that printed a form above now means a page feed, since F came first. The feed
    // done, the print menu returns and the script is empty, hence false.
    EXPECT_FALSE(pageFeed.RunPrintMenu({test.f, test.p})) << "in the feed menu P is a page feed";
    EXPECT_EQ(pageFeed.pc.printers.output["LPT1"], "\f");
    EXPECT_EQ(pageFeed.StatusLine(), kPrintMenuLine);
    EXPECT_EQ(pageFeed.pc.printers.jobs.at(0).kind, PrintJob::kFeed);

    MenuBench formFeed;
    EXPECT_FALSE(formFeed.RunPrintMenu({test.f, test.f}));
    EXPECT_EQ(formFeed.pc.printers.output["LPT1"], kTwentyTwoLineEnds);
    EXPECT_EQ(formFeed.pc.printers.jobs.at(0).kind, PrintJob::kFeed);
  }
}

TEST(PrintMenu, OtherKeysAreIgnoredInSilence) {
  MenuBench bench;
  // Entries 0 to 3 are keys the print menu lacks, and 'f' at 4 opens the feed menu. There 'x' and
  // 'a' do nothing, although 'a' would print a pattern one level up. The first Esc goes back to
  // the print menu and the second closes it.
  EXPECT_TRUE(bench.RunPrintMenu({Char('x'), kEnterKey, Extended(scan::kF1), Char('1'), Char('f'),
                                  Char('x'), Char('a'), kEscKey, kEscKey}));
  EXPECT_TRUE(bench.NothingPrinted());
  EXPECT_TRUE(bench.pc.speaker.events.empty());
  // Entry 6 is the request answered by 'a', so it shows the feed menu after it has ignored 'x'.
  EXPECT_EQ(bench.statusAtKeys[6], kFeedMenuLine) << "the feed menu stays for keys it lacks";
}

TEST(FeedMenu, FormFeedPageFeedOrNothing) {
  struct Case {
    const char* name;
    KeyStroke key;
    // Empty for Esc, which also stands for no job at all in the check of the job count.
    std::string written;
  };
  for (const Case& test : {Case{"form feed", Char('f'), kTwentyTwoLineEnds},
                           Case{"page feed", Char('p'), "\f"}, Case{"Esc", kEscKey, ""}}) {
    SCOPED_TRACE(test.name);
    MenuBench bench;
    EXPECT_FALSE(bench.RunPrintMenu({Char('f'), test.key}));
    // Entry 0 is the print menu waiting for 'f'; entry 1 is the first request inside the feed
    // menu.
    EXPECT_EQ(bench.statusAtKeys.at(1), kFeedMenuLine);
    EXPECT_EQ(bench.pc.printers.output["LPT1"], test.written);
    EXPECT_EQ(bench.pc.printers.jobs.size(), test.written.empty() ? 0U : 1U) << "one job per feed";
    EXPECT_EQ(bench.StatusLine(), kPrintMenuLine) << "back in the print menu";
  }
}

TEST(FeedMenu, ShowsItsLineWithTheKeysHighlighted) {
  MenuBench bench;
  // The script stops inside the feed menu, so its line is still on the screen.
  EXPECT_FALSE(bench.RunPrintMenu({Char('f')}));
  EXPECT_EQ(bench.StatusLine(), kFeedMenuLine);
  EXPECT_EQ(bench.pc.RowAttributes(23).substr(0, kFeedMenuMarks.size()), kFeedMenuMarks);
}

// The help page on the data region: the heading reversed from column 1, the
// other lines from column 3, nothing else.
void ExpectHelpOnScreen(const FakePc& pc) {
  for (std::size_t line = 0; line < kPaperThicknessHelp.size(); ++line) {
    const std::string_view text = kPaperThicknessHelp[line].Text();
    const int row = 5 + static_cast<int>(line);
    const std::size_t first = line == 0 ? 1 : 3;
    for (std::size_t column = 1; column <= 80; ++column) {
      // Cells outside the text are checked too. The heading has 79 characters and fills columns 1
      // to 79, so column 80 must be a plain blank; the third line has 69 and fills columns 3 to
      // 71.
      const bool inText = column >= first && column < first + text.size();
      const Cell cell = pc.screen.At(static_cast<int>(column), row);
      // The cast keeps box-drawing codes of 0x80 and above from turning negative where char is
      // signed. ASSERT leaves this helper at the first wrong cell, so a shifted page gives one
      // failure instead of hundreds; the calling test goes on.
      ASSERT_EQ(cell.character, inText ? static_cast<std::uint8_t>(text[column - first]) : ' ')
          << "row " << row << " column " << column;
      // 0x70 is reverse video, 0x07 the plain attribute. Blanks on the heading's row stay plain.
      ASSERT_EQ(cell.attribute, inText && line == 0 ? 0x70 : 0x07)
          << "row " << row << " column " << column;
    }
  }
  EXPECT_EQ(Trimmed(pc.Row(21)) + Trimmed(pc.Row(22)), "");
}

TEST(PrintMenu, AlignmentPatternKeepsTheMenuAndTheHelpPage) {
  MenuBench bench;
  bench.pc.screen.SetWindow(1, 5, 80, 22);
  // Old text in the data region, so that the cell by cell check also proves that the help page
  // wiped it.
  bench.pc.screen.Write("the data screen");
  EXPECT_FALSE(bench.RunPrintMenu({Char('a')}));
  ExpectHelpOnScreen(bench.pc);
  EXPECT_EQ(bench.StatusLine(), kPrintMenuLine);
  // FormBytes runs its job as kForm, which is enough for comparing bytes; the kind the menu gave
  // its job is checked apart from them.
  const std::string pattern = FormBytes(AlignmentPattern(), 4);
  EXPECT_EQ(bench.pc.printers.output["LPT1"], pattern);
  EXPECT_EQ(bench.pc.printers.jobs.at(0).kind, PrintJob::kAlignmentPattern);

  EXPECT_TRUE(bench.RunPrintMenu({Char('A'), kEscKey})) << "A again at once, then Esc";
  // The output adds up over both runs, so a second pattern stands right behind the first. The help
  // page outlasts the menu that Esc closed.
  EXPECT_EQ(bench.pc.printers.output["LPT1"], pattern + pattern);
  ExpectHelpOnScreen(bench.pc);
}

TEST(PaperThicknessHelp, LinesAsDrawn) {
  // Lengths in screen columns, which equal bytes because the help is held in code page 437, one
  // byte to a character.
  constexpr std::array<std::size_t, 16> kLengths{79, 0,  69, 16, 64, 64, 64, 72,
                                                 64, 64, 64, 64, 64, 64, 64, 64};
  // Converted first so that each box character is one byte and can be found by a search for a
  // single char.
  const std::string boxCodes = Cp437FromUtf8("│║╗╝┐└─┼╚╔═┌·");
  for (std::size_t line = 0; line < kPaperThicknessHelp.size(); ++line) {
    SCOPED_TRACE(line + 1);
    const std::string_view text = kPaperThicknessHelp[line].Text();
    EXPECT_EQ(text.size(), kLengths[line]);
    // The second line is empty, and back() on an empty view is undefined.
    if (!text.empty()) {
      EXPECT_NE(text.back(), ' ');
    }
    for (const char byte : text) {
      if (static_cast<unsigned char>(byte) >= 0x80) {
        EXPECT_NE(boxCodes.find(byte), std::string::npos) << static_cast<int>(byte);
      }
    }
  }
  EXPECT_EQ(kPaperThicknessHelp[0].Text(),
            Cp437FromUtf8(
                "┌──── Paper Thickness Setting ────────────────────────────────────────────────┐"));
  // Offset 21 is a column as well as a byte. The line has 64 characters, so 43 are left to
  // compare.
  EXPECT_EQ(kPaperThicknessHelp[13].Text().substr(21),
            Cp437FromUtf8("║          └═══╝ ┼                        ║"));
  EXPECT_EQ(kPaperThicknessHelp[7].Text().substr(32, 7), Cp437FromUtf8("│ 1 ║ ·"));
}

TEST(PrintMenu, NotReadyDropsTheJobAndShowsTheMenuAgain) {
  struct Case {
    const char* name;
    std::vector<KeyStroke> keys;
    // A feed that could not start goes back to the feed menu, whereas a completed one returns to
    // the print menu.
    std::string_view menuAfter;
  };
  for (const Case& test : {Case{"print form", {Char('p')}, kPrintMenuLine},
                           Case{"alignment pattern", {Char('a')}, kPrintMenuLine},
                           Case{"form feed", {Char('f'), Char('f')}, kFeedMenuLine},
                           Case{"page feed", {Char('f'), Char('p')}, kFeedMenuLine}}) {
    SCOPED_TRACE(test.name);
    MenuBench bench;
    // Index 0 is LPT1: the status array counts from zero, the ports from one.
    bench.pc.printers.status[0] = 0xB0;
    for (const KeyStroke& key : test.keys) bench.pc.keys.Push(key);
    // The blank answers the message, and the run then ends at the menu that came back, so the
    // final screen shows where the user lands.
    EXPECT_FALSE(bench.RunPrintMenu({Char(' ')}));
    EXPECT_TRUE(bench.Seen("Printer LPT1 not ready -- Any key"));
    EXPECT_EQ(bench.Buzzes(), 1U);
    EXPECT_EQ(bench.StatusLine(), test.menuAfter);
    EXPECT_TRUE(bench.NothingPrinted());
  }
}

TEST(PrintMenu, AlignmentPatternNotReadyStillShowsTheHelp) {
  MenuBench bench;
  bench.pc.printers.status[0] = 0x10;
  // No key is given for the message, so the run stops while it waits and the help and the message
  // can be seen together.
  EXPECT_FALSE(bench.RunPrintMenu({Char('a')}));
  ExpectHelpOnScreen(bench.pc);
  EXPECT_EQ(bench.StatusLine(), "Printer LPT1 not ready -- Any key");
}

TEST(PrintMenu, SelectWithEscReopensTheSameDevice) {
  MenuBench bench;
  EXPECT_FALSE(bench.RunPrintMenu({Char('s'), kEscKey}));
  // The number in brackets is the setting in force, which Esc keeps.
  EXPECT_EQ(bench.statusAtKeys.at(1), "Printer number (1 .. 3): [1]");
  EXPECT_EQ(bench.printer.Settings().printerNumber, 1);
  // The first open is InitPrinter's, the second comes from the prompt left with Esc: the stream is
  // closed and opened again even though the number did not change.
  EXPECT_EQ(bench.pc.printers.opened, (std::vector<std::string>{"LPT1", "LPT1"}));
  EXPECT_EQ(bench.pc.printers.closes, 1);
  EXPECT_EQ(bench.StatusLine(), kPrintMenuLine);
}

TEST(PrintMenu, SelectedPortAndMarginServeTheNextJob) {
  MenuBench bench;
  // '2' is enough for the printer number, and '0', '7' for margin 7, so 'P' reaches the menu and
  // prints on LPT2.
  EXPECT_TRUE(bench.RunPrintMenu(
      {Extended(scan::kS), Char('2'), Char('m'), Char('0'), Char('7'), Char('P')}));
  EXPECT_TRUE(bench.Seen("Printer left margin (0 .. 99): [4]"));
  EXPECT_EQ(bench.printer.Settings().printerNumber, 2);
  EXPECT_EQ(bench.printer.Settings().leftMargin, 7);
  EXPECT_EQ(bench.pc.printers.output["LPT2"], FormBytes(bench.values, 7));
  EXPECT_EQ(bench.pc.printers.output["LPT1"], "");
}

// The bytes of the form up to the failing write: the first n writes of it.
std::string FirstWrites(const FormTable& values, std::size_t writes) {
  FakePc pc;
  Console console{pc.platform()};
  Printer printer{pc.printers, pc.exitChain};
  printer.InitPrinter();
  // The first number is how many writes go through before the failure; with 5, the sixth fails.
  // The code matters to the error message, not to the bytes kept here.
  pc.printers.writeFailure["LPT1"] = {writes, printer_error::kGeneralFailure};
  PrintForm(console, printer, values, PrintJob::kForm);
  return pc.printers.output["LPT1"];
}

TEST(PrintMenu, AFailedJobIsToldAndTheFormCanBePrintedElsewhere) {
  struct Case {
    const char* name;
    MemoryPrinters::WriteFailure writeFailure;  // code 0: the writes go through
    // 0 lets the job end normally.
    int endJobFailure;
    std::vector<KeyStroke> keys;  // the job, then the key that dismisses the message
    std::string_view message;
    std::string_view menuAfter;
  };
  // The write failures strike in different places: {5, 160} after five writes, {0, 159} at the
  // first one, {10, 152} within the 22 line ends. The cases with {} accept each write and fail
  // only when the job is ended.
  const std::vector<Case> cases{
      {"form, mid-way",
       {5, 160},
       0,
       {Char('p'), Char(' ')},
       "Printer LPT1 error 160 -- Any key",
       kPrintMenuLine},
      {"alignment pattern",
       {0, 159},
       0,
       {Char('a'), Char(' ')},
       "Printer LPT1 error 159 -- Any key",
       kPrintMenuLine},
      {"form feed",
       {10, 152},
       0,
       {Char('f'), Char('f'), Char(' ')},
       "Printer LPT1 error 152 -- Any key",
       kFeedMenuLine},
      {"page feed, at the job's end",
       {},
       162,
       {Char('f'), Char('p'), Char(' ')},
       "Printer LPT1 error 162 -- Any key",
       kFeedMenuLine},
      // A spooler command that does not end, abandoned by the user while the
      // job waits for it.
      {"form, abandoned at the job's end",
       {},
       162,
       {Char('p'), Char(' ')},
       "Printer LPT1 error 162 -- Any key",
       kPrintMenuLine},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MenuBench bench;
    if (test.writeFailure.code != 0) bench.pc.printers.writeFailure["LPT1"] = test.writeFailure;
    if (test.endJobFailure != 0) bench.pc.printers.endJobFailure["LPT1"] = test.endJobFailure;
    for (const KeyStroke& key : test.keys) bench.pc.keys.Push(key);
    EXPECT_FALSE(bench.RunPrintMenu({}));
    // The last key scripted dismisses the message, so its entry shows the message. For the form
    // feed that is entry 2 of 'f', 'f', blank; the menu is back in entry 3.
    EXPECT_EQ(bench.statusAtKeys.at(test.keys.size() - 1), test.message);
    EXPECT_EQ(bench.Buzzes(), 1U);
    EXPECT_EQ(bench.StatusLine(), test.menuAfter);
    EXPECT_EQ(bench.values, SampleForm());
    // One job, closed in spite of its failure, and none begun by way of a retry.
    ASSERT_EQ(bench.pc.printers.jobs.size(), 1U);
    EXPECT_TRUE(bench.pc.printers.jobs[0].ended);

    // The failures are set for LPT1 alone, so LPT2 takes the form. This run starts in the print
    // menu even where the one before stopped in the feed menu.
    EXPECT_TRUE(bench.RunPrintMenu({Char('s'), Char('2'), Char('p')}))
        << "the form, still there, prints on another port";
    EXPECT_EQ(bench.pc.printers.output["LPT2"], FormBytes(SampleForm(), 4));
  }
}

// Whatever failed, its reason waits with the message on the row below it, and
// the menu that comes back has that row for its settings again.
TEST(PrintMenu, AFailuresReasonShowsBelowItsMessageUntilTheMenuIsBack) {
  struct Case {
    const char* name;
    std::vector<KeyStroke> keys;  // up to the failure
    std::string_view message;
    std::string_view menuAfter;
    // Empty for the feed menu, which leaves the row below it blank. After a failed selection the
    // row names LPT2, since the new number is kept though the port did not open.
    std::string_view settings;  // on row 24 with it
  };
  constexpr std::string_view kOnLpt1 = "LPT1 /dev/usb/lp0   margin 4";
  const std::string reason = "lp: The printer or class does not exist.";
  const std::vector<Case> cases{
      {"form", {Char('p')}, "Printer LPT1 error 162 -- Any key", kPrintMenuLine, kOnLpt1},
      {"alignment pattern",
       {Char('a')},
       "Printer LPT1 error 162 -- Any key",
       kPrintMenuLine,
       kOnLpt1},
      {"feed", {Char('f'), Char('p')}, "Printer LPT1 error 162 -- Any key", kFeedMenuLine, ""},
      {"selection",
       {Char('s'), Char('2')},
       "Printer LPT2 error 2 -- Any key",
       kPrintMenuLine,
       "LPT2 /dev/usb/lp1   margin 4"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MenuBench bench;
    bench.pc.printers.failureReason = reason;
    // Both failures are set up for each case, and the keys decide which one is met: a job on LPT1
    // fails at its first write, a selection of LPT2 fails at the open.
    bench.pc.printers.writeFailure["LPT1"] = {0, printer_error::kGeneralFailure};
    bench.pc.printers.openFailure["LPT2"] = printer_error::kFileNotFound;
    for (const KeyStroke& key : test.keys) bench.pc.keys.Push(key);
    EXPECT_FALSE(bench.RunPrintMenu({Char(' ')}));
    // The last entry is the request that found the script empty, the one before it the request the
    // blank answered. With the single key 'p' there are three entries, and the message is at 1.
    const std::size_t atMessage = bench.statusAtKeys.size() - 2;
    EXPECT_EQ(bench.statusAtKeys.at(atMessage), test.message);
    EXPECT_EQ(bench.lastRowAtKeys.at(atMessage), reason);
    EXPECT_EQ(bench.statusAtKeys.back(), test.menuAfter);
    EXPECT_EQ(bench.lastRowAtKeys.back(), test.menuAfter == kPrintMenuLine ? test.settings : "");
    EXPECT_EQ(bench.values, SampleForm());
  }
}

// What became of an abandoned job is on the menu's last row until the next
// key, at the draw the ports can tell it, and only once.
TEST(PrintMenu, TellsWhatBecameOfAnAbandonedJobUntilTheNextKey) {
  MenuBench bench;
  bench.pc.printers.endJobFailure["LPT1"] = printer_error::kGeneralFailure;
  bench.pc.printers.receipt = JobReceipt{0, "", true, ""};
  // The job fails at its end, and the blank dismisses the message, which leaves the menu waiting.
  EXPECT_FALSE(bench.RunPrintMenu({Char('p'), Char(' ')}));
  // Given only between the two runs, so the first menu draw of the second run is the first that
  // can show it.
  bench.pc.printers.news = {{1, JobFate::kPrinted, "the abandoned form was printed after all"}};
  // Cleared so that entry 0 is that draw; 'x' does nothing in the menu but ends the showing, and
  // entry 1 is the row after it.
  bench.statusAtKeys.clear();
  bench.lastRowAtKeys.clear();
  EXPECT_FALSE(bench.RunPrintMenu({Char('x')}));
  ASSERT_EQ(bench.lastRowAtKeys.size(), 2U);
  EXPECT_EQ(bench.statusAtKeys[0], kPrintMenuLine);
  EXPECT_EQ(bench.lastRowAtKeys[0],
            "Form 1 (sample data by ov...) on LPT1: the abandoned form was printed after all");
  EXPECT_EQ(bench.lastRowAtKeys[1], "LPT1 /dev/usb/lp0   margin 4")
      << "gone with the key, and not told again";
  EXPECT_EQ(bench.pc.printers.newsAsks.front(), NewsAsk::kNow) << "a menu draw asks now";
}

TEST(PrintMenu, AFormWriteFailureStopsTheFormAtOnce) {
  MenuBench bench;
  bench.pc.printers.writeFailure["LPT1"] = {5, printer_error::kWriteFault};
  EXPECT_FALSE(bench.RunPrintMenu({Char('p'), Char(' ')}));
  EXPECT_EQ(bench.pc.printers.output["LPT1"], FirstWrites(bench.values, 5));
  // Five writes that went through and the one that failed. The bytes alone would not prove the
  // stop, because FirstWrites gets its bytes from the same PrintForm.
  EXPECT_EQ(bench.pc.printers.writes["LPT1"], 6U) << "nothing tried after the failed write";
  EXPECT_FALSE(bench.pc.output.Pending()) << "no run-time error waits for the next line";
}

TEST(PrintMenu, APortThatCannotBeOpenedIsToldAndCountsAsNotReady) {
  MenuBench bench;
  bench.pc.printers.openFailure["LPT3"] = printer_error::kAccessDenied;
  // 's' and '3' select the port, and the first blank answers the error from opening it. 'p' is
  // then refused as not ready, and the second blank answers that, so the messages are in entries 2
  // and 4.
  EXPECT_FALSE(bench.RunPrintMenu({Char('s'), Char('3'), Char(' '), Char('p'), Char(' ')}));
  EXPECT_EQ(bench.statusAtKeys.at(2), "Printer LPT3 error 5 -- Any key");
  EXPECT_EQ(bench.statusAtKeys.at(4), "Printer LPT3 not ready -- Any key");
  EXPECT_EQ(bench.Buzzes(), 2U);
  EXPECT_EQ(bench.StatusLine(), kPrintMenuLine);
  EXPECT_TRUE(bench.NothingPrinted());
  EXPECT_EQ(bench.values, SampleForm());

  bench.pc.printers.openFailure.clear();
  // Esc keeps number 3, yet the prompt opens the device again. That is what clears the failed
  // selection and lets 'p' print.
  EXPECT_TRUE(bench.RunPrintMenu({Char('s'), kEscKey, Char('p')}))
      << "selecting it again once it opens";
  EXPECT_EQ(bench.pc.printers.output["LPT3"], FormBytes(SampleForm(), 4));
}

}  // namespace
}  // namespace formpad
