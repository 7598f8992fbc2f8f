/*
 * Runs the editor, or only its console and cursor services, on a PC held in memory and checks what
 * a start sets up and an end gives back: cursor shape, attribute, Ctrl-C handling, printer and
 * margin. Scripted keys drive a whole run, which either ends with an exit code or stops when the
 * keys run out, leaving the screen to be looked at. The restoring is done by the exit chain, which
 * runs its handlers in reverse order of installation, so the order of the set-up calls matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "print/print_layout.h"
#include "program_fixture.h"

namespace formpad {
namespace {

using testing::Char;
using testing::Extended;
using testing::kEnterKey;
using testing::kEscKey;
using testing::ProgramFixture;

struct CursorCase {
  const char* name;
  std::uint8_t videoMode;
  // The high byte is the cursor's first scan line and the low byte its last, so 0B0Ch stands for
  // the shape {11, 12}.
  std::uint16_t biosWord;
  std::uint16_t wordAfterStart;
  CursorShape restored;
};

// The two repairs exclude each other: 0067h turns into 0607h even in monochrome, and that 0607h is
// not then taken further to 0B0Ch.
TEST(InitCursorShape, RepairsTheBiosWordAndRestoresItsShapeAtTheEnd) {
  const CursorCase cases[] = {
      {"colour 0607h kept", kColourTextMode, 0x0607, 0x0607, {6, 7}},
      {"monochrome 0607h becomes 0B0Ch", kMonochromeTextMode, 0x0607, 0x0B0C, {11, 12}},
      {"0067h becomes 0607h in colour", kColourTextMode, 0x0067, 0x0607, {6, 7}},
      {"0067h becomes 0607h in monochrome", kMonochromeTextMode, 0x0067, 0x0607, {6, 7}},
      {"other words left alone", kColourTextMode, 0x0D0E, 0x0D0E, {13, 14}},
  };
  for (const CursorCase& test : cases) {
    SCOPED_TRACE(test.name);
    ProgramFixture fixture;
    fixture.pc.screen.SetVideoMode(test.videoMode);
    fixture.pc.pcOnly.biosCursorWord = test.biosWord;
    CursorShapeControl& cursor = fixture.program.Cursor();
    cursor.InitCursorShape();
    EXPECT_EQ(fixture.pc.pcOnly.biosCursorWord, test.wordAfterStart);
    bool insertMode = false;
    // Insert mode gives the cursor another shape, so the last check passes only if an exit handler
    // puts the old one back.
    cursor.ToggleInsertMode(insertMode);  // the operator leaves in insert mode
    EXPECT_TRUE(insertMode);
    fixture.pc.exitChain.RunHandlers();
    EXPECT_EQ(fixture.pc.screen.HardwareCursorShape(), test.restored);
  }
}

// The shape is worked out from the video mode at each toggle, not kept from the start: on in
// colour gives {4, 7}, off in monochrome {11, 12}, and on again there {7, 12}.
TEST(InsertMode, ToggleFollowsTheVideoModeOfTheMoment) {
  ProgramFixture fixture;
  CursorShapeControl& cursor = fixture.program.Cursor();
  bool insertMode = false;
  cursor.ToggleInsertMode(insertMode);
  EXPECT_EQ(fixture.pc.screen.HardwareCursorShape(), (CursorShape{4, 7}));
  fixture.pc.screen.SetVideoMode(kMonochromeTextMode);
  cursor.ToggleInsertMode(insertMode);
  EXPECT_FALSE(insertMode);
  EXPECT_EQ(fixture.pc.screen.HardwareCursorShape(), (CursorShape{11, 12}));
  cursor.ToggleInsertMode(insertMode);
  EXPECT_EQ(fixture.pc.screen.HardwareCursorShape(), (CursorShape{7, 12}));
}

TEST(Shutdown, QuitEndsWithCodeZeroAndRestoresShapeThenAttribute) {
  ProgramFixture fixture;
  fixture.pc.screen.Poke(1, 1, {' ', 0x1E});  // the cell under the cursor at start
  fixture.pc.Type({Extended(scan::kIns), kEscKey, Char('y')});
  const int exitCode = fixture.RunToEnd();
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(fixture.pc.screen.Attribute(), 0x1E);
  EXPECT_EQ(fixture.pc.screen.HardwareCursorShape(), (CursorShape{6, 7}));
  EXPECT_EQ(fixture.pc.pcOnly.breakVectors.ctrlC, BreakHandler::kRuntimeTerminate)
      << "Ctrl-C handling is given back at the end";
  EXPECT_EQ(fixture.Trimmed(1).substr(0, 3), Cp437FromUtf8("╔═ ")) << "the title box stays";
  for (int row = 5; row <= 24; ++row) EXPECT_EQ(fixture.Trimmed(row), "") << row;
}

TEST(Shutdown, CursorShapeComesBackBeforeTheAttributeOnEveryEnd) {
  for (const bool runtimeError : {false, true}) {
    SCOPED_TRACE(runtimeError ? "run-time error" : "normal end");
    ProgramFixture fixture;
    Console& console = fixture.program.ConsoleServices();
    console.StartConsole();
    console.InitAttributeRestore();
    // A spy between the two handlers sees which of them has already run.
    CursorShape shapeSeen{};
    std::uint8_t attributeSeen = 0;
    int spyRuns = 0;
    // Handlers run last installed first. The attribute restore went in before this spy and the
    // cursor restore goes in after it, so the order at the end is shape, spy, attribute; moving
    // one of these calls changes what the spy sees.
    fixture.pc.exitChain.Install([&] {
      shapeSeen = fixture.pc.screen.HardwareCursorShape();
      attributeSeen = fixture.pc.screen.Attribute();
      ++spyRuns;
    });
    fixture.program.Cursor().InitCursorShape();
    // The program ends with reverse video on and the tall cursor showing.
    console.ReverseVideoOn();
    fixture.pc.screen.SetCursorShape({4, 7});
    if (runtimeError) {
      // The failure stays pending until the write below, which ends the program with that number.
      // The exit handlers have already run when ProgramEnded is caught, so this branch does not
      // run them itself.
      fixture.pc.output.SetFailure(160);
      try {
        console.WriteMarkup(0, 0, MarkupStyle::kReverse, "x");
        FAIL() << "a pending failure must end the program";
      } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.exitCode, 160);
        EXPECT_TRUE(ended.runtimeError);
      }
    } else {
      fixture.pc.exitChain.RunHandlers();
    }
    EXPECT_EQ(shapeSeen, (CursorShape{6, 7})) << "the cursor shape came back first";
    EXPECT_EQ(attributeSeen, 0x70) << "the attribute had not come back yet";
    EXPECT_EQ(fixture.pc.screen.Attribute(), 0x07)
        << "the start-up attribute, not the reversed one";
    fixture.pc.exitChain.RunHandlers();
    EXPECT_EQ(spyRuns, 1) << "each handler runs once";
  }
}

TEST(Startup, PrinterOpensOnLpt1WithMarginFourAndBreakKeysAreHarmless) {
  ProgramFixture fixture;
  fixture.RunUntilKeysRunOut();
  EXPECT_EQ(fixture.pc.printers.opened, std::vector<std::string>{"LPT1"});
  EXPECT_EQ(fixture.program.PrinterInUse().Settings().printerNumber, 1);
  EXPECT_EQ(fixture.program.PrinterInUse().Settings().leftMargin, 4);
  EXPECT_EQ(fixture.pc.pcOnly.breakVectors.ctrlC, BreakHandler::kConsoleHandler)
      << "Ctrl-C reaches the console's handler, which does nothing";
  EXPECT_FALSE(fixture.pc.pcOnly.breakVectors.breakChecking);
  EXPECT_EQ(fixture.pc.speaker.events.front().hertz, 0) << "the speaker is switched off first";
}

// The margin the operator set for the run is the one the margin prompt
// offers as current and the one the first print uses, with no key pressed
// to set it; Enter at the prompt keeps it.
TEST(Startup, StartMarginIsTheMarginPromptsValueAndTheFirstPrintsMargin) {
  for (const int startMargin : {0, 12, 99}) {
    SCOPED_TRACE(startMargin);
    testing::FakePc pc;
    Program program{pc.platform(), startMargin};
    std::vector<std::string> statusAtKeys;
    pc.keys.beforeKey = [&] { statusAtKeys.push_back(testing::Trimmed(pc.Row(23))); };
    // Alt-P opens the print menu, m the margin prompt, Enter keeps the offered value and p prints.
    // The run then waits for a fifth key and leaves by ScriptExhausted.
    pc.Type({Extended(scan::kP), Char('m'), kEnterKey, Char('p')});
    try {
      program.Run();
      ADD_FAILURE() << "the program ended while keys were expected";
    } catch (const testing::ScriptExhausted&) {
    }
    const std::string prompt =
        "Printer left margin (0 .. 99): [" + std::to_string(startMargin) + "]";
    EXPECT_NE(std::find(statusAtKeys.begin(), statusAtKeys.end(), prompt), statusAtKeys.end())
        << prompt;
    EXPECT_EQ(program.PrinterInUse().Settings().leftMargin, startMargin);

    testing::FakePc reference;
    Console console{reference.platform()};
    Printer printer{reference.printers, reference.exitChain};
    printer.InitPrinter();
    // The reference prints the same form straight through PrintForm with the margin set by hand,
    // so equal output shows that the start margin reached the paper and not just the settings.
    printer.Settings().leftMargin = startMargin;
    PrintForm(console, printer, program.Form().values, PrintJob::kForm);
    EXPECT_EQ(pc.printers.output["LPT1"], reference.printers.output["LPT1"]);
  }
}

TEST(Startup, UnopenablePrinterIsARuntimeErrorAfterTheAttributeRestore) {
  ProgramFixture fixture;
  fixture.pc.printers.openFailure["LPT1"] = 5;
  fixture.pc.screen.Poke(1, 1, {' ', 0x9E});  // blink is dropped at start
  const int exitCode = fixture.RunToEnd();
  EXPECT_EQ(exitCode, 5);
  // 0x9E without its blink bit 0x80 is 0x1E. Finding it here means the attribute handler was
  // already installed when opening the printer failed.
  EXPECT_EQ(fixture.pc.screen.Attribute(), 0x1E);
  EXPECT_EQ(fixture.pc.keys.Remaining(), 0U);
}

TEST(Startup, GraphicsModeIsSwitchedToColourTextButMonochromeStays) {
  // The first pair names its type so that the bare braces after it can become pairs too. Mode 2
  // stays 2, so a text mode is not forced to 3.
  for (const auto& [found, kept] :
       {std::pair<std::uint8_t, std::uint8_t>{0x12, 3}, {7, 7}, {2, 2}}) {
    ProgramFixture fixture;
    fixture.pc.screen.SetVideoMode(found);
    fixture.program.ConsoleServices().StartConsole();
    EXPECT_EQ(fixture.pc.screen.VideoMode(), kept);
  }
}

TEST(Quit, AnythingButYesKeepsTheEditorRunning) {
  // Esc asks the question from the editor but answers no at the prompt. Alt-Y carries character 0,
  // so it is no y, and its scan code must be used up with it, or the editor would read it as a
  // key.
  const std::vector<KeyStroke> answers[] = {
      {kEnterKey}, {Char('n')}, {kEscKey}, {Extended(scan::kY)} /* Alt-Y */, {Char('q')}};
  for (const std::vector<KeyStroke>& answer : answers) {
    ProgramFixture fixture;
    fixture.pc.keys.Push(kEscKey);
    for (const KeyStroke& key : answer) fixture.pc.keys.Push(key);
    fixture.RunUntilKeysRunOut();
    EXPECT_FALSE(fixture.program.Editor().quitRequested);
    EXPECT_EQ(fixture.Trimmed(23).substr(0, 7), "F1-help") << "the command line is back";
    EXPECT_EQ(fixture.pc.keys.Remaining(), 0U) << "nothing left behind";
    EXPECT_EQ(fixture.pc.screen.CursorRow(), 9) << "the same field again";
  }
}

TEST(Quit, PromptShowsQuitReversedAndTheDefaultAnswer) {
  ProgramFixture fixture;
  fixture.pc.Type({Extended(scan::kQ)});
  fixture.RunUntilKeysRunOut();
  EXPECT_EQ(fixture.Trimmed(23), " Quit?  (y/[n])");
  // The seven reversed columns are the word, its question mark and a blank on either side; the
  // check runs to column 16, one past the 15-character prompt.
  EXPECT_EQ(fixture.pc.RowAttributes(23).substr(0, 16), "rrrrrrr.........");
}

TEST(Quit, UpperCaseYesEndsToo) {
  ProgramFixture fixture;
  fixture.pc.Type({Extended(scan::kQ), Char('Y')});
  EXPECT_EQ(fixture.RunToEnd(), 0);
  EXPECT_TRUE(fixture.program.Editor().quitRequested);
}

}  // namespace
}  // namespace formpad
