/*
 * Checks what the program paints on a PC in memory, as text and as reverse-video patterns, where
 * 'r' marks a reversed cell and '.' a plain one. Some tests call the painting methods directly
 * after StartEditor() has loaded the sample form. Others script keys and run the whole program
 * until it asks for one more, then look at the screen it left. Data-region row n is screen row n +
 * 4, and the status region begins at screen row 23.
 */
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "program_fixture.h"

namespace formpad {
namespace {

using testing::Extended;
using testing::ProgramFixture;

// The data region as the operator sees each screen with the sample form:
// data-region rows 1 to 11 (screen rows 5 to 15), trailing blanks trimmed.
const std::array<std::array<const char*, 11>, 3> kSampleScreens{{
    {{
        "                                         Screen 1 - Payer",
        "",
        "                   Void ........ [X]",
        "                   Corrected ... [X]",
        "PAYER   NAME .................... Press function key F1 for",
        "        Address 1 ...............   Help screens covering",
        "        Address 2 ...............     Menu selections,",
        "        City, State, ZIP ........     Editing & Movement",
        "        Federal ID # ............       keys.",
        "",
        "",
    }},
    {{
        "                                         Screen 2 - Recipient",
        "",
        "RECIPIENT    ID # ............... Erase this",
        "        Name - 1st,mid,last ..... sample data by overwriting, by",
        "        Address ................. using ^E or ^Y to erase a line,",
        "        City, State, ZIP ........ or by using Alt E to erase one",
        "        Acct # (optional) ....... or more screens.",
        "",
        "",
        "",
        "",
    }},
    {{
        "                                         Screen 3 - Amounts",
        "",
        "1. Rents ....................... $  $",
        "2. Royalties ................... $   $",
        "3. Prizes & Awards ............. $    $",
        "4. Fed Income Tax W/held ....... $     $",
        "5. Fishing Boat Proceeds ....... $      $",
        "6. Med & health care pmts ...... $       $",
        "7. Nonemployee compensation .... $        $",
        "8. Substitute pmts in lieu of .. $         $",
        "9. Direct Sales >=$5k/resale ... [X]",
    }},
}};

// One program paints all three screens in turn, so text that a screen failed to clear from the one
// before it would show up as a difference.
TEST(PaintScreen, ShowsEachScreenCellByCell) {
  ProgramFixture fixture;
  fixture.program.StartEditor();
  // The reversed bar covers columns 35 to 66 on every screen, however long the heading in it is.
  const std::string heading = std::string(34, '.') + std::string(32, 'r') + std::string(14, '.');
  for (int screen = 1; screen <= 3; ++screen) {
    SCOPED_TRACE(screen);
    fixture.program.Editor().currentScreen = screen;
    // Set by hand so that the check after painting proves that PaintScreen() itself clears it.
    fixture.program.Editor().redrawPending = true;
    fixture.program.PaintScreen();
    EXPECT_FALSE(fixture.program.Editor().redrawPending);
    const auto& expected = kSampleScreens[static_cast<std::size_t>(screen - 1)];
    // The table holds 11 rows, but the region has 18; the last seven, screen rows 16 to 22, must
    // be blank.
    for (int row = 1; row <= 18; ++row) {
      const int screenRow = row + 4;
      EXPECT_EQ(fixture.Trimmed(screenRow),
                row <= 11 ? expected[static_cast<std::size_t>(row - 1)] : "")
          << "data-region row " << row;
      EXPECT_EQ(fixture.pc.RowAttributes(screenRow), row == 1 ? heading : std::string(80, '.'))
          << "data-region row " << row;
    }
  }
}

TEST(PaintScreen, EmptyCheckBoxesShowTheirBrackets) {
  ProgramFixture fixture;
  fixture.program.StartEditor();
  // An empty value and a single blank must look the same: the brackets stay, with one blank cell
  // between them. Fields 1 and 2 of screen 1 are the Void and Corrected boxes.
  fixture.program.Form().values.At(1, 1) = "";
  fixture.program.Form().values.At(1, 2) = " ";
  fixture.program.PaintScreen();
  EXPECT_EQ(fixture.Trimmed(7), "                   Void ........ [ ]");
  EXPECT_EQ(fixture.Trimmed(8), "                   Corrected ... [ ]");
}

TEST(ShowCommandLine, WritesTheKeysWithTheirHighlights) {
  ProgramFixture fixture;
  fixture.program.ShowCommandLine();
  // Only the status region is drawn here; the flag leaves the data region to a later
  // PaintScreen().
  EXPECT_TRUE(fixture.program.Editor().redrawPending);
  const std::string line = "F1-help    Alt- Print - Erase - Mark - Copy - Quit or Esc";
  // The attribute pattern below relies on this length: 57 cells of text and 23 plain ones fill the
  // 80 columns.
  ASSERT_EQ(line.size(), 57U);
  EXPECT_EQ(fixture.Trimmed(23), line);
  const auto normal = [](std::size_t count) { return std::string(count, '.'); };
  // Each pair of reversed cells between F1 and Esc covers a command's initial and the blank before
  // it: "Alt-" ends at index 14, so the pair for Print is at 15 and 16.
  EXPECT_EQ(fixture.pc.RowAttributes(23), "rr" + normal(13) + "rr" + normal(6) + "rr" + normal(6) +
                                              "rr" + normal(5) + "rr" + normal(5) + "rr" +
                                              normal(7) + "rrr" + normal(23));
  EXPECT_EQ(fixture.Trimmed(24), "");
  // Window coordinates count from the status region's corner, so this is screen row 24.
  EXPECT_EQ(fixture.pc.screen.WhereY(), 2) << "the cursor ends on the region's second row";
  EXPECT_EQ(fixture.pc.screen.WhereX(), 1);
}

TEST(StartEditor, ShowsTheStartScreenAndLoadsTheSampleForm) {
  ProgramFixture fixture;
  // With no keys scripted, the program stops at its first wait, just after start-up.
  fixture.RunUntilKeysRunOut();
  const Program& program = fixture.program;
  EXPECT_EQ(program.Form().values, SampleForm());
  EXPECT_EQ(program.Form().prior, FormTable{}) << "the prior form starts empty";
  EXPECT_EQ(program.Form().markedLine.Text(), "No data available");
  // The screen holds code page 437 bytes while this source is UTF-8, so the frame characters are
  // converted before they are compared.
  EXPECT_EQ(fixture.pc.Row(1, 1, 3), Cp437FromUtf8("╔═ "));
  EXPECT_EQ(fixture.Trimmed(5), kSampleScreens[0][0]);
  EXPECT_EQ(fixture.Trimmed(23).substr(0, 7), "F1-help");
  EXPECT_EQ(fixture.Trimmed(25), "");
  // The cursor waits on the payer's name: data-region row 5, column 35.
  EXPECT_EQ(fixture.pc.screen.CursorRow(), 9);
  EXPECT_EQ(fixture.pc.screen.CursorColumn(), 35);
  // Editing starts past the two check boxes, which are fields 1 and 2.
  EXPECT_EQ(program.Editor().currentField, 3);
}

// Each part takes a fresh fixture, because a run that is out of keys leaves its program by an
// exception, in the middle of editing.
TEST(Editor, PageKeysShowTheNeighbouringScreens) {
  ProgramFixture fixture;
  fixture.pc.Type({Extended(scan::kPgDn)});
  fixture.RunUntilKeysRunOut();
  EXPECT_EQ(fixture.Trimmed(5), kSampleScreens[1][0]);
  EXPECT_EQ(fixture.pc.screen.CursorRow(), 7) << "screen 2 starts on its field 1";

  // Two of the three keys reach screen 3. The third has no screen to go to, so it moves to the
  // last field and beeps.
  ProgramFixture last;
  last.pc.Type({Extended(scan::kPgDn), Extended(scan::kPgDn), Extended(scan::kPgDn)});
  last.RunUntilKeysRunOut();
  EXPECT_EQ(last.Trimmed(5), kSampleScreens[2][0]);
  EXPECT_EQ(last.pc.screen.CursorRow(), 15) << "beyond the last screen: box 9";
  // Exactly one beep also shows that the two moves that succeeded were silent.
  EXPECT_EQ(last.pc.speaker.ToneStarts(1760).size(), 1U);

  // The first PgUp returns to screen 1 and the second finds nothing before it. Row 7 tells the
  // Void box from the payer's name on row 9, where editing starts.
  ProgramFixture back;
  back.pc.Type({Extended(scan::kPgDn), Extended(scan::kPgUp), Extended(scan::kPgUp)});
  back.RunUntilKeysRunOut();
  EXPECT_EQ(back.Trimmed(5), kSampleScreens[0][0]);
  EXPECT_EQ(back.pc.screen.CursorRow(), 7) << "before the first screen: the Void box";
  EXPECT_EQ(back.pc.speaker.ToneStarts(1760).size(), 1U);
}

}  // namespace
}  // namespace formpad
