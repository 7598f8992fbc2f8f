#include <gtest/gtest.h>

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
  EXPECT_EQ(screen.WhereX(), 3);
  EXPECT_EQ(screen.WhereY(), 2);
}

TEST(TextScreen, IgnoresImpossibleWindowsAndPositions) {
  TextScreen screen;
  screen.SetWindow(1, 5, 80, 22);
  screen.SetWindow(10, 5, 9, 6);
  screen.SetWindow(1, 1, 81, 25);
  screen.GoToXY(5, 3);
  screen.GoToXY(81, 1);
  screen.GoToXY(1, 19);
  screen.GoToXY(0, 1);
  EXPECT_EQ(screen.CursorColumn(), 5);
  EXPECT_EQ(screen.CursorRow(), 7);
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
  EXPECT_EQ(screen.At(5, 23), (Cell{' ', 0x70}));
  EXPECT_EQ(screen.At(4, 23), (Cell{0x11, 0x07}));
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
  EXPECT_EQ(keyboard.ReadKeyStroke(), (KeyStroke{0, scan::kUp}))
      << "the owed scan code is not lost";
  EXPECT_THROW(keyboard.ReadKeyStroke(), testing::ScriptExhausted);
}

}  // namespace
}  // namespace formpad
