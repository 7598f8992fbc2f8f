/*
 * Feeds scripted keystrokes to the form program and checks the erase, copy and mark commands
 * through the form data, the editor position, the screen text and its highlighting. A script runs
 * until its keys are used up, so a script that stops inside a menu leaves that prompt on screen to
 * be inspected. Erasing moves current values into the prior form, marking captures the open
 * field's text, and copying draws on either of those two sources.
 */
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "program_fixture.h"

namespace formpad {
namespace {

using testing::Char;
using testing::Extended;
using testing::kEnterKey;
using testing::kEscKey;
using testing::ProgramFixture;

const KeyStroke kAltE = Extended(scan::kE);
const KeyStroke kAltM = Extended(scan::kM);
const KeyStroke kAltC = Extended(scan::kC);
const KeyStroke kPgDn = Extended(scan::kPgDn);
const KeyStroke kCtrlPgDn = Extended(scan::kCtrlPgDn);
const KeyStroke kUp = Extended(scan::kUp);
const KeyStroke kDown = Extended(scan::kDown);
// Carries the character '1' but the End scan code, so it tells a menu that matches scan codes from
// one that matches characters.
const KeyStroke kKeypad1{'1', scan::kEnd};

// The constructor queues the keys and runs the program to the end, so a test can only inspect the
// result; state that must be set before the run needs the plain fixture.
struct Session : ProgramFixture {
  explicit Session(const std::vector<KeyStroke>& keys) {
    for (const KeyStroke& key : keys) pc.keys.Push(key);
    RunUntilKeysRunOut();
  }
  const FieldText& Value(int screen, int field) const {
    return program.Form().values.At(screen, field);
  }
  const FieldText& Prior(int screen, int field) const {
    return program.Form().prior.At(screen, field);
  }
};

TEST(Erase, OneScreenWhileAnotherIsShown) {
  // Ctrl-PgDn goes to screen 3, so erasing screen 2 also has to switch the display.
  Session run({kCtrlPgDn, kAltE, Char('2')});
  EXPECT_EQ(run.program.Editor().currentScreen, 2);
  EXPECT_EQ(run.program.Editor().currentField, 1);
  EXPECT_EQ(run.Trimmed(5), "                                         Screen 2 - Recipient");
  for (int field = 1; field <= 5; ++field) {
    EXPECT_TRUE(run.Value(2, field).Empty());
    EXPECT_EQ(run.Prior(2, field), SampleForm().At(2, field));
    EXPECT_EQ(run.pc.Row(6 + field, 1, 34), FieldLabel(2, field));
  }
  EXPECT_EQ(run.Value(3, 1), SampleForm().At(3, 1)) << "other screens keep their values";
  EXPECT_TRUE(run.Prior(1, 3).Empty()) << "and their prior form";
  EXPECT_TRUE(run.Prior(3, 1).Empty());
  EXPECT_EQ(run.Trimmed(23).substr(0, 7), "F1-help");
}

TEST(Erase, AllTwiceLeavesAnEmptyPriorForm) {
  Session once({kAltE, Char('e')});
  EXPECT_EQ(once.program.Form().prior, SampleForm());
  EXPECT_EQ(once.program.Editor().currentScreen, 1);
  EXPECT_EQ(once.program.Editor().currentField, 3);

  // The second erase takes the values as EditField left them: filled out.
  Session twice({kAltE, Char('E'), kAltE, kAltE});
  // The last Alt-E answers the menu as the letter E would, since both share a scan code. The
  // second erase replaces the sample in the prior form with the emptied values; only field 3 of
  // screen 1, reopened in between, comes back as 32 blanks.
  EXPECT_TRUE(twice.Prior(2, 1).Empty());
  EXPECT_TRUE(twice.Prior(3, 9).Empty());
  EXPECT_EQ(twice.Prior(1, 3).Text(), std::string(32, ' '));
}

TEST(Erase, MenuTakesOnlyItsKeysByScanCode) {
  Session run({kAltE, kKeypad1, Char('4'), kEnterKey, Char('x')});
  EXPECT_EQ(run.Trimmed(23), " Erase all or screen  1   2   3  Esc-exit");
  // Each highlighted digit includes the blank to its left: '1' is at offset 22 and the highlight
  // covers 21 and 22.
  EXPECT_EQ(run.pc.RowAttributes(23).substr(0, 41),
            "rr" + std::string(19, '.') + "rr..rr..rr..rrr.....");
  EXPECT_EQ(run.Value(1, 3), SampleForm().At(1, 3));
  EXPECT_EQ(run.pc.speaker.events.size(), 1U) << "ignored keys make no sound";

  Session escaped({kAltE, kEscKey});
  EXPECT_EQ(escaped.program.Form().values.At(1, 3), SampleForm().At(1, 3));
  EXPECT_EQ(escaped.Trimmed(23).substr(0, 7), "F1-help");
}

TEST(Copy, FromTheEmptyPriorFormGivesAnEmptyValue) {
  // No erase has run, so the prior form is empty and copying from it wipes the sample value.
  Session run({kAltC, Char('f')});
  EXPECT_TRUE(run.Value(1, 3).Empty());
  EXPECT_EQ(run.pc.Row(9, 35, 36), Cp437FromUtf8("▒▒")) << "the field is open again, empty";
}

TEST(Copy, TheMarkedLineIsCutToTheFieldsLength) {
  Session recipientId({kPgDn, kAltC, Char('c')});
  // The 17-character source is cut to 15 here, to 12 for the amount and to 1 for the check box.
  EXPECT_EQ(recipientId.Value(2, 1).Text(), "No data availab");
  Session amount({kCtrlPgDn, kAltC, Extended(scan::kC)});
  EXPECT_EQ(amount.Value(3, 1).Text(), "No data avai");
  Session checkBox({kUp, kAltC, Char('C')});
  EXPECT_EQ(checkBox.Value(1, 2).Text(), "N");
  Session leftBox({kUp, kAltC, Char('C'), kDown});
  EXPECT_EQ(leftBox.Value(1, 2).Text(), "X") << "ticked when the operator leaves it";
}

TEST(Copy, PromptShowsBothSourcesBetweenQuotes) {
  Session run({kAltC});
  EXPECT_EQ(run.Trimmed(23), R"( Copy marked line: "No data available")");
  EXPECT_EQ(run.Trimmed(24), R"(   or prior  Form: ""  or Esc)");
  EXPECT_EQ(run.pc.RowAttributes(23).substr(0, 3), "rr.");
  EXPECT_EQ(run.pc.RowAttributes(24).substr(0, 30), "............rr............rrr.");
}

TEST(Mark, CapturesTheValueAsStoredAndSurvivesErase) {
  // The second erase moves "AB" into the prior form, and the second Alt-M then replaces the first
  // mark with the blank field.
  Session run({kAltE, Char('e'), Char('A'), Char('B'), kAltM, kAltE, Char('e'), kAltM, kAltC});
  EXPECT_EQ(run.program.Form().markedLine.Text(), std::string(32, ' '))
      << "the erased field, filled out to its width";
  EXPECT_EQ(run.Trimmed(23), R"( Copy marked line: ")" + std::string(32, ' ') + R"(")");
  EXPECT_EQ(run.Trimmed(24), R"(   or prior  Form: "AB)" + std::string(30, ' ') + R"("  or Esc)");
}

TEST(Mark, WorksSilentlyWithoutARepaint) {
  Session run({Char('Z'), kAltM});
  // The 25 characters of text are followed by 7 blanks, making the full width of 32.
  EXPECT_EQ(run.program.Form().markedLine.Text(), "Zress function key F1 for       ");
  EXPECT_EQ(run.program.Editor().currentField, 3);
  EXPECT_EQ(run.Trimmed(23).substr(0, 7), "F1-help");
  EXPECT_TRUE(run.pc.speaker.events.size() == 1U);
}

TEST(Copy, MarkupInsideTheSourceTextsActsAsMarkup) {
  ProgramFixture fixture;
  fixture.pc.Type({kAltC});
  // Each \! pair switches highlighting and takes no column, so only b is highlighted. The prompt
  // text before the source is 20 characters long, which puts a, b and c at offsets 20 to 22.
  fixture.program.Form().markedLine = R"(a\!b\!c)";
  fixture.RunUntilKeysRunOut();
  EXPECT_EQ(fixture.Trimmed(23), R"( Copy marked line: "abc")");
  EXPECT_EQ(fixture.pc.RowAttributes(23).substr(20, 3), ".r.");
}

}  // namespace
}  // namespace formpad
