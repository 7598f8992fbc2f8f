/*
 * Checks how the console turns marked-up text into characters and attributes on the two status
 * rows. In the markup a backslash with an exclamation mark switches the highlight and one with an
 * at sign ends the line; other backslashes are printed. WriteMarkup writes at the cursor and can
 * scroll the region, while PutMarkupOnRow fills a screen row and leaves the cursor alone.
 * Positions given to WriteMarkup count inside the region, so its rows 1 and 2 are screen rows 23
 * and 24, where the tests read the result.
 */
#include <gtest/gtest.h>

#include "console/console.h"
#include "fakes/fake_pc.h"

namespace formpad {
namespace {

using testing::FakePc;

class MarkupTest : public ::testing::Test {
 protected:
  // Starts each test with both status rows blank and with positions counted from screen row 23.
  MarkupTest() { console.ClearRegion(ScreenRegion::kStatus); }

  FakePc pc;
  Console console{pc.platform()};
};

// The length of the attributes text decides how many cells are compared. An empty one compares
// none.
struct MarkupCase {
  const char* name;
  const char* markup;
  const char* shown;       // status row 1, trailing blanks trimmed by the test
  const char* attributes;  // 'r' reverse, '.' normal, for the shown characters
};

std::string TrimmedRow(const FakePc& pc, int row) {
  return testing::Trimmed(pc.Row(row));
}

TEST_F(MarkupTest, WritesTextTogglesAndBackslashes) {
  // With two backslashes before the exclamation mark, the first is printed, as what follows it is
  // another backslash, and the second makes the toggle. The result is a normal backslash and a
  // highlighted x.
  const MarkupCase cases[] = {
      {"plain", "abc", "abc", "..."},
      {"toggles", R"(\!F1\!-help)", "F1-help", "rr....."},
      {"highlight left on", R"(a\!bc)", "abc", ".rr"},
      {"only toggles", R"(\!\!)", "", ""},
      {"backslash before other", R"(a\xb)", R"(a\xb)", "...."},
      {"backslash at the end", R"(ab\)", R"(ab\)", "..."},
      {"two backslashes then toggle", R"(\\!x\!)", R"(\x)", ".r"},
      {"highlight of one space", R"(-\! C\!opy)", "- Copy", ".rr..."},
  };
  for (const MarkupCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Removes the previous case's text and brings the cursor back to the start, which the zero
    // positions in the next call rely on.
    console.ClearRegion(ScreenRegion::kStatus);
    console.WriteMarkup(0, 0, MarkupStyle::kReverse, test.markup);
    EXPECT_EQ(TrimmedRow(pc, 23), test.shown);
    EXPECT_EQ(pc.RowAttributes(23).substr(0, std::string_view(test.attributes).size()),
              test.attributes);
    EXPECT_EQ(pc.screen.Attribute(), 0x07) << "attribute back to its entry value";
  }
}

// A row's cells get the markup writer's look, whatever the style and the
// display, without the writer's cursor, window or scrolling: a text that
// reaches past the row's last cell is cut there.
TEST_F(MarkupTest, MarkupPutOnARowLooksAsWrittenAndMovesNothing) {
  const char* const markups[] = {R"(\!F1\!-help)", R"(a\!bc)", R"(a\xb)", R"(\\!x\!)",
                                 R"(-\! C\!opy)"};
  for (const bool monochrome : {false, true}) {
    pc.screen.SetVideoMode(monochrome ? kMonochromeTextMode : kColourTextMode);
    // Has to follow the change of mode: the console picks the look of the intensity style by the
    // display it detected.
    console.DetectVideoSegment();
    for (const MarkupStyle style : {MarkupStyle::kReverse, MarkupStyle::kIntensity}) {
      for (const char* const markup : markups) {
        SCOPED_TRACE(std::string(markup) + (monochrome ? " monochrome" : " colour") +
                     (style == MarkupStyle::kReverse ? " reverse" : " intensity"));
        // Set before the region is cleared, so the blank cells take 0x1E as well. The covered
        // cells are compared with that value further down.
        pc.screen.SetAttribute(0x1E);
        console.ClearRegion(ScreenRegion::kStatus);
        console.WriteMarkup(1, 1, style, markup);
        // Parks the cursor where neither call would leave it by chance, so that any movement
        // shows.
        pc.screen.GoToXY(5, 2);
        // The same markup now goes on the row below the written one, and the two rows must match
        // in all 80 columns. The returned cells are what the row held before.
        const RowCells covered = console.PutMarkupOnRow(24, style, markup);
        for (int column = 1; column <= TextScreen::kColumns; ++column) {
          ASSERT_EQ(pc.screen.At(column, 24), pc.screen.At(column, 23)) << column;
          EXPECT_EQ(covered[static_cast<std::size_t>(column - 1)], (Cell{' ', 0x1E}));
        }
        EXPECT_EQ(std::pair(pc.screen.WhereX(), pc.screen.WhereY()), std::pair(5, 2));
        EXPECT_EQ(pc.screen.Attribute(), 0x1E);
      }
    }
  }
  console.ClearRegion(ScreenRegion::kStatus);
  // The a's fill columns 1 to 79, b takes column 80 and c is cut off.
  const std::string longText = std::string(79, 'a') + R"(\!bc\!)";
  console.PutMarkupOnRow(23, MarkupStyle::kReverse, longText);
  EXPECT_EQ(pc.Row(23), std::string(79, 'a') + "b");
  EXPECT_EQ(TrimmedRow(pc, 24), "") << "nothing scrolled";

  pc.screen.SetAttribute(0x1F);
  // Putting markup uses reverse video of its own. It must not disturb the attribute remembered
  // here, or turning reverse off would not bring back 0x1F.
  console.ReverseVideoOn();
  console.PutMarkupOnRow(24, MarkupStyle::kReverse, R"(\!x\!)");
  console.ReverseVideoOff();
  EXPECT_EQ(pc.screen.Attribute(), 0x1F) << "reverse video turned on before still turns off";
}

TEST_F(MarkupTest, LineEndMovesToNextRowAndScrollsOnTheLastRow) {
  console.WriteMarkup(0, 0, MarkupStyle::kReverse, R"(first\@)");
  EXPECT_EQ(pc.screen.WhereX(), 1);
  EXPECT_EQ(pc.screen.WhereY(), 2);
  // The cursor is already on the region's last row, so this line end has to scroll: "second" moves
  // from screen row 24 to 23 and "first" disappears.
  console.WriteMarkup(0, 0, MarkupStyle::kReverse, R"(\!second\!\@)");
  EXPECT_EQ(TrimmedRow(pc, 23), "second") << "the two-row region scrolled up";
  EXPECT_EQ(pc.RowAttributes(23).substr(0, 6), "rrrrrr");
  EXPECT_EQ(TrimmedRow(pc, 24), "");
  EXPECT_EQ(pc.screen.WhereY(), 2);
  EXPECT_EQ(TrimmedRow(pc, 22), "") << "nothing above the region moves";
}

TEST_F(MarkupTest, PositionsZeroKeepTheCursorsColumnOrRow) {
  pc.screen.GoToXY(5, 1);
  console.WriteMarkup(0, 2, MarkupStyle::kReverse, "x");
  EXPECT_EQ(pc.screen.At(5, 24).character, 'x');
  // The x left the cursor on row 2, so a zero row keeps it there and y lands on screen row 24.
  console.WriteMarkup(10, 0, MarkupStyle::kReverse, "y");
  EXPECT_EQ(pc.screen.At(10, 24).character, 'y');
  console.WriteMarkup(3, 1, MarkupStyle::kReverse, "");
  EXPECT_EQ(pc.screen.WhereX(), 3) << "an empty text only moves the cursor";
  EXPECT_EQ(pc.screen.WhereY(), 1);
}

TEST_F(MarkupTest, KeepsAnUnusualEntryAttribute) {
  pc.screen.SetAttribute(0x1F);
  // Reversing 0x1F gives 0x71, without the intensity bit. Reversing that again would give 0x17, so
  // the c shows that the entry value is restored, not computed. The highlight left on at the end
  // must be undone too.
  console.WriteMarkup(1, 1, MarkupStyle::kReverse, R"(a\!b\!c\!d)");
  EXPECT_EQ(pc.screen.At(1, 23).attribute, 0x1F);
  EXPECT_EQ(pc.screen.At(2, 23).attribute, 0x71);
  EXPECT_EQ(pc.screen.At(3, 23).attribute, 0x1F);
  EXPECT_EQ(pc.screen.At(4, 23).attribute, 0x71);
  EXPECT_EQ(pc.screen.Attribute(), 0x1F);
}

TEST_F(MarkupTest, IntensityStyleOnColourButReverseOnMonochrome) {
  // The intensity bit is already set, so turning the highlight on changes nothing and only turning
  // it off can be seen.
  pc.screen.SetAttribute(0x0F);
  console.WriteMarkup(1, 1, MarkupStyle::kIntensity, R"(\!a\!b)");
  EXPECT_EQ(pc.screen.At(1, 23).attribute, 0x0F);
  EXPECT_EQ(pc.screen.At(2, 23).attribute, 0x07) << "turning off clears the intensity bit";

  pc.screen.SetVideoMode(kMonochromeTextMode);
  console.DetectVideoSegment();
  pc.screen.SetAttribute(0x07);
  console.WriteMarkup(1, 2, MarkupStyle::kIntensity, R"(\!a\!b)");
  EXPECT_EQ(pc.screen.At(1, 24).attribute, 0x70);
  EXPECT_EQ(pc.screen.At(2, 24).attribute, 0x07);
}

TEST_F(MarkupTest, ReverseVideoSwapsColoursAndDropsIntensityAndBlink) {
  // Foreground and background change places and their top bits are lost: 0xCE is background 4 with
  // blink and foreground 6 with intensity, which gives 0x64. Turning reverse off must bring both
  // bits back.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {0x07, 0x70}, {0x1F, 0x71}, {0x70, 0x07}, {0xCE, 0x64}};
  for (const auto& [before, reversed] : cases) {
    pc.screen.SetAttribute(before);
    console.ReverseVideoOn();
    EXPECT_EQ(pc.screen.Attribute(), reversed);
    console.ReverseVideoOff();
    EXPECT_EQ(pc.screen.Attribute(), before);
  }
}

TEST_F(MarkupTest, PendingOutputFailureEndsTheProgramWithoutWriting) {
  // The failure is set before anything is written; the next write finds it pending and ends the
  // program with that number as the exit code.
  pc.output.SetFailure(160);
  std::vector<std::string> ran;
  pc.exitChain.Install([&] { ran.emplace_back("handler"); });
  try {
    console.WriteMarkup(1, 1, MarkupStyle::kReverse, "text");
    FAIL() << "the program should have ended";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exitCode, 160);
    EXPECT_TRUE(ended.runtimeError);
  }
  // The exit handlers have run, once, by the time the exception reaches the test.
  EXPECT_EQ(ran.size(), 1U);
  EXPECT_EQ(TrimmedRow(pc, 23), "");
}

}  // namespace
}  // namespace formpad
