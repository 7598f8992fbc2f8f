/*
 * Checks the screen and keyboard in memory by themselves, with no program running on them. Writes
 * wrap and scroll inside a window; GoToXY, WhereX and WhereY count from the window's corner, while
 * At, Poke, CursorColumn and CursorRow count from the screen's. Rows carry versions that a write
 * renews, and comparing a copy of the screen with the changed one tells which rows were touched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "fakes/fake_pc.h"
#include "platform/cp437.h"

namespace formpad {
namespace {

TEST(TextScreen, WrapsAndScrollsInsideTheWindowOnly) {
  TextScreen screen;
  screen.Poke(1, 1, {'T', 0x07});
  screen.SetWindow(3, 2, 6, 3);
  screen.Write("abcdefghij");
  // Four columns, two rows: "abcd" scrolled away, "efgh" then "ij".
  EXPECT_EQ(screen.At(3, 2).character, 'e');
  EXPECT_EQ(screen.At(6, 2).character, 'h');
  EXPECT_EQ(screen.At(3, 3).character, 'i');
  EXPECT_EQ(screen.At(5, 3).character, ' ');
  EXPECT_EQ(screen.At(1, 1).character, 'T') << "outside the window nothing moves";
  EXPECT_EQ(screen.At(7, 2).character, ' ');
  // The j filled window column 2, so the cursor waits in window column 3, row 2, which is the
  // blank screen cell (5, 3) checked above.
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 2);
}

TEST(TextScreen, IgnoresImpossibleWindowsAndPositions) {
  TextScreen screen;
  screen.SetWindow(1, 5, 80, 22);
  // Right edge 9 lies left of 10, and 81 is past the screen's 80 columns, so both windows are
  // refused and rows 5 to 22 stay in force. Window row 3 is then screen row 5 + 3 - 1 = 7, and row
  // 19 is one too many for a window of 18.
  screen.SetWindow(10, 5, 9, 6);
  screen.SetWindow(1, 1, 81, 25);
  screen.GoToXY(5, 3);
  screen.GoToXY(81, 1);
  screen.GoToXY(1, 19);
  screen.GoToXY(0, 1);
  EXPECT_EQ(screen.CursorColumn(), 5);
  EXPECT_EQ(screen.CursorRow(), 7);
}

// The last column and row of a window are inside it: the status region's
// right edge and the whole screen's bottom corner are real places to write.
TEST(TextScreen, GoToXYReachesTheWindowsLastColumnAndRow) {
  struct Case {
    const char* what;
    int left, top, right, bottom;
    int column, row;
    int screenColumn, screenRow;  // where the cursor ends up
  };
  const Case cases[] = {
      {"last column", 3, 2, 6, 3, 4, 1, 6, 2},
      {"last row", 3, 2, 6, 3, 1, 2, 3, 3},
      {"bottom right corner", 3, 2, 6, 3, 4, 2, 6, 3},
      {"one past the last column", 3, 2, 6, 3, 5, 2, 3, 2},
      {"one past the last row", 3, 2, 6, 3, 4, 3, 3, 2},
      {"the status region's last column", 1, 23, 80, 24, 80, 2, 80, 24},
      {"the whole screen's corner", 1, 1, 80, 25, 80, 25, 80, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextScreen screen;
    screen.SetWindow(c.left, c.top, c.right, c.bottom);
    // Column 4, row 2 of the window at (3, 2) is screen column 3 + 4 - 1 = 6, row 2 + 2 - 1 = 3. A
    // refused move leaves the cursor where SetWindow put it, in the window's top left corner.
    screen.GoToXY(c.column, c.row);
    EXPECT_EQ(screen.CursorColumn(), c.screenColumn);
    EXPECT_EQ(screen.CursorRow(), c.screenRow);
  }
}

TEST(TextScreen, ControlCodesMoveTheCursor) {
  TextScreen screen;
  screen.SetWindow(1, 23, 80, 24);
  screen.Write("ab\bc");
  EXPECT_EQ(screen.At(2, 23).character, 'c') << "backspace steps back without erasing";
  screen.Write("\b\b\b\b");
  EXPECT_EQ(screen.WhereX(), 1) << "not past the window's left edge";
  screen.Write(Cp437FromUtf8("↑↓►◄"));
  EXPECT_EQ(screen.At(1, 23).character, Cp437Code(U'↑')) << "arrows are glyphs";
  screen.SetAttribute(0x70);
  screen.ClearToEndOfLine();
  // The four arrows filled columns 1 to 4, so clearing starts at column 5 and uses the new
  // attribute; the arrow left of the cursor keeps its old one.
  EXPECT_EQ(screen.At(5, 23), (Cell{' ', 0x70}));
  EXPECT_EQ(screen.At(4, 23), (Cell{0x11, 0x07}));
}

// The rows whose RowVersion() differs between two states of a screen.
std::vector<int> ChangedRows(const TextScreen& before, const TextScreen& after) {
  std::vector<int> rows;
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    if (before.RowVersion(row) != after.RowVersion(row)) rows.push_back(row);
  }
  return rows;
}

TEST(TextScreen, RowVersionsMarkTheRowsAWriteChanged) {
  struct Case {
    const char* what;
    std::function<void(TextScreen&)> change;
    // In ascending order, as ChangedRows lists them, because the two vectors are compared element
    // by element.
    std::vector<int> rows;
  };
  // Every case starts in the window of columns 3-6, rows 10-12, cursor on its
  // middle row, so a change that spills past the window shows.
  const Case cases[] = {
      {"glyphs", [](TextScreen& s) { s.Write("ab"); }, {11}},
      {"wrap at the window's edge", [](TextScreen& s) { s.Write("abcde"); }, {11, 12}},
      {"line feed at the bottom scrolls the window",
       [](TextScreen& s) { s.Write("\n\n"); },
       {10, 11, 12}},
      {"wrap at the bottom corner scrolls the window",
       [](TextScreen& s) {
         s.GoToXY(4, 3);
         s.Write("x");
       },
       {10, 11, 12}},
      {"clear window", [](TextScreen& s) { s.ClearWindow(); }, {10, 11, 12}},
      {"clear to end of line", [](TextScreen& s) { s.ClearToEndOfLine(); }, {11}},
      {"end line without scrolling", [](TextScreen& s) { s.EndLine(); }, {}},
      {"poke",
       [](TextScreen& s) {
         // Poke takes screen coordinates, so it reaches row 24 although the window ends at row 12.
         s.Poke(70, 24, {'P', 0x1F});
       },
       {24}},
      {"poke off the screen",
       [](TextScreen& s) {
         s.Poke(81, 24, {'P', 0x1F});
       },
       {}},
      {"cursor moves",
       [](TextScreen& s) {
         s.Write("\b\r");
         s.GoToXY(2, 1);
         s.PlaceCursor(1, 1);
       },
       {}},
      {"attribute, cursor shape and window",
       [](TextScreen& s) {
         s.SetAttribute(0x70);
         s.SetCursorShape({0, 7});
         s.SetWindow(1, 1, 80, 25);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextScreen screen;
    screen.SetWindow(3, 10, 6, 12);
    screen.GoToXY(1, 2);
    // The copy keeps the versions of this moment, so setting the window and cursor above does not
    // count as a change.
    const TextScreen before = screen;
    c.change(screen);
    EXPECT_EQ(ChangedRows(before, screen), c.rows);
    if (!c.rows.empty()) {
      EXPECT_GT(screen.Version(), before.Version());
    }
  }
}

TEST(TextScreen, EveryWriteToARowGivesItANewVersion) {
  TextScreen screen;
  std::vector<std::uint64_t> seen{screen.RowVersion(1)};
  for (const char character : std::string_view("abc")) {
    screen.WriteChar(static_cast<std::uint8_t>(character));
    // The version must differ from all earlier ones, not just the last, or a reader holding an old
    // number could take the row for unchanged.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), screen.RowVersion(1)), 0) << character;
    seen.push_back(screen.RowVersion(1));
  }
}

TEST(Keyboard, BothReadsShareOneQueue) {
  testing::ScriptedKeys keys;
  Keyboard keyboard(keys);
  keys.Push({0, scan::kF1});
  keys.Push({'a', scan::kA});
  keys.Push({0, scan::kUp});
  EXPECT_EQ(keyboard.ReadChar(), 0);
  EXPECT_EQ(keyboard.ReadChar(), scan::kF1);
  EXPECT_EQ(keyboard.ReadKeyStroke(), (KeyStroke{'a', scan::kA}));
  EXPECT_EQ(keyboard.ReadChar(), 0);
  // The 0 read just before came from this key, so the read returns the whole key stroke instead of
  // taking another; the queue is then empty and the last read throws.
  EXPECT_EQ(keyboard.ReadKeyStroke(), (KeyStroke{0, scan::kUp}))
      << "the owed scan code is not lost";
  EXPECT_THROW(keyboard.ReadKeyStroke(), testing::ScriptExhausted);
}

}  // namespace
}  // namespace formpad
