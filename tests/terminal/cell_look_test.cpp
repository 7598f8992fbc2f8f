#include "terminal/cell_look.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <utility>

#define NCURSES_NOMACROS
#include <curses.h>

#include "platform/text_screen.h"

namespace formpad::terminal {
namespace {

// An ncurses screen of its own on /dev/null, with colours, to put cells on
// and read them back.
class CursesScreen {
 public:
  CursesScreen()
      : out_(std::fopen("/dev/null", "w")),
        in_(std::fopen("/dev/null", "r")),
        screen_(newterm("xterm-256color", out_, in_)) {
    if (screen_ != nullptr) start_color();
  }
  ~CursesScreen() {
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    std::fclose(out_);
    std::fclose(in_);
  }
  CursesScreen(const CursesScreen&) = delete;
  CursesScreen& operator=(const CursesScreen&) = delete;

  bool Usable() const { return screen_ != nullptr && has_colors(); }

 private:
  std::FILE* out_;
  std::FILE* in_;
  SCREEN* screen_;
};

chtype Shown(int column, int row) {
  return mvwinch(stdscr, row - 1, column - 1);
}

// Monochrome mode's invisible cells (black on black) show a blank, never
// their character; the others show it.
TEST(CellLookTest, InvisibleMonochromeCellsShowNoCharacter) {
  const CursesScreen screen;
  ASSERT_TRUE(screen.Usable()) << "no xterm-256color entry here: install ncurses-base";
  CellLook look(false);
  look.UseColours(COLORS, COLOR_PAIRS);
  look.Draw(1, 1, {'A', 0x00}, kMonochromeTextMode);
  look.Draw(2, 1, {'B', 0x07}, kMonochromeTextMode);
  look.Draw(3, 1, {'C', 0x70}, kMonochromeTextMode);
  EXPECT_EQ(Shown(1, 1) & A_CHARTEXT, chtype{' '});
  EXPECT_EQ(Shown(2, 1) & A_CHARTEXT, chtype{'B'});
  EXPECT_EQ(Shown(3, 1) & A_CHARTEXT, chtype{'C'});
}

// With its pairs used up, a colour cell takes the look it has on a terminal
// without colours (reverse video where its background is the lighter), not
// its colour style on the terminal's default pair.
TEST(CellLookTest, ColoursBeyondThePairsLookAsWithoutColours) {
  const CursesScreen screen;
  ASSERT_TRUE(screen.Usable()) << "no xterm-256color entry here: install ncurses-base";
  CellLook look(false);
  look.UseColours(COLORS, 2);  // pair 0 and one more
  constexpr std::uint8_t kBlueOnCyan = 0x31;
  constexpr std::uint8_t kBlackOnWhiteish = 0x60;
  look.Draw(1, 1, {'A', 0x1F}, kColourTextMode);
  look.Draw(2, 1, {'B', kBlueOnCyan}, kColourTextMode);
  look.Draw(3, 1, {'C', kBlackOnWhiteish}, kColourTextMode);
  EXPECT_NE(PAIR_NUMBER(static_cast<int>(Shown(1, 1))), 0) << "the one pair there is";
  ASSERT_TRUE(StyleFor(kBlackOnWhiteish, kColourTextMode, false).reverse)
      << "one cell that shows the fallback by its reverse video";
  for (const auto& [column, attribute] : {std::pair{2, kBlueOnCyan}, {3, kBlackOnWhiteish}}) {
    SCOPED_TRACE(column);
    const chtype shown = Shown(column, 1);
    EXPECT_EQ(PAIR_NUMBER(static_cast<int>(shown)), 0);
    const CellStyle plain = StyleFor(attribute, kColourTextMode, false);
    EXPECT_FALSE(plain.coloured);
    EXPECT_EQ((shown & A_REVERSE) != 0, plain.reverse);
  }
}

}  // namespace
}  // namespace formpad::terminal
