#include <gtest/gtest.h>

#include "terminal/cell_look.h"

namespace formpad::terminal {
namespace {

CellStyle Style(std::initializer_list<bool CellStyle::*> flags, int foreground = 7,
                int background = 0) {
  CellStyle style;
  for (bool CellStyle::*flag : flags) style.*flag = true;
  style.foreground = foreground;
  style.background = background;
  return style;
}

TEST(StyleForTest, AttributesLookAsOnThePc) {
  using S = CellStyle;
  struct Case {
    std::uint8_t attribute;
    std::uint8_t mode;
    bool colours;
    CellStyle expected;
  };
  const Case cases[] = {
      {0x07, kColourTextMode, true, Style({})},
      {0x0F, kColourTextMode, true, Style({&S::bold})},
      {0x87, kColourTextMode, true, Style({&S::blink})},
      {0x70, kColourTextMode, true, Style({&S::reverse})},
      {0xF0, kColourTextMode, true, Style({&S::reverse, &S::blink})},
      {0x1F, kColourTextMode, true, Style({&S::coloured, &S::bold}, 15, 1)},
      {0x4E, kColourTextMode, true, Style({&S::coloured, &S::bold}, 14, 4)},
      {0x02, kColourTextMode, true, Style({&S::coloured}, 2, 0)},
      // Without colours the lighter of the two colours is the foreground.
      {0x1F, kColourTextMode, false, Style({&S::bold})},
      {0x30, kColourTextMode, false, Style({&S::reverse})},
      {0x07, kMonochromeTextMode, true, Style({})},
      {0x01, kMonochromeTextMode, true, Style({&S::underline})},
      {0x09, kMonochromeTextMode, true, Style({&S::underline, &S::bold})},
      {0x70, kMonochromeTextMode, true, Style({&S::reverse})},
      {0x00, kMonochromeTextMode, true, Style({&S::invisible})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int{c.attribute} << " mode "
                                    << int{c.mode} << " colours " << c.colours);
    EXPECT_EQ(StyleFor(c.attribute, c.mode, c.colours), c.expected);
  }
}

TEST(CursesColourTest, PcOrderBecomesCursesOrder) {
  // curses: black 0, red 1, green 2, yellow 3, blue 4, magenta 5, cyan 6, white 7.
  const short expected[] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int pc = 0; pc < 8; ++pc) {
    EXPECT_EQ(CursesColour(pc, 8), expected[pc]) << pc;
    EXPECT_EQ(CursesColour(pc + 8, 16), expected[pc] + 8) << pc + 8;
    EXPECT_EQ(CursesColour(pc + 8, 8), expected[pc]) << pc + 8;
  }
}

// The program's own shapes are two scan lines for overwrite and four or six
// for insert; the line between them lies where a shape reaches three lines
// past its start, on either display: three scan lines are still an underline,
// four are a block.
TEST(LookOfTest, TallShapesAreBlocksShortOnesUnderlines) {
  struct Case {
    CursorShape shape;
    CursorLook expected;
  };
  for (const Case& c :
       {Case{{6, 7}, CursorLook::kUnderline}, Case{{11, 12}, CursorLook::kUnderline},
        Case{{4, 7}, CursorLook::kBlock}, Case{{7, 12}, CursorLook::kBlock},
        Case{{0, 7}, CursorLook::kBlock}, Case{{5, 7}, CursorLook::kUnderline},
        Case{{10, 12}, CursorLook::kUnderline}, Case{{9, 12}, CursorLook::kBlock},
        Case{{7, 7}, CursorLook::kUnderline}, Case{{0x20, 0}, CursorLook::kHidden},
        Case{{0x26, 0x07}, CursorLook::kHidden}, Case{{7, 6}, CursorLook::kHidden}}) {
    EXPECT_EQ(LookOf(c.shape), c.expected) << int{c.shape.startLine} << "-" << int{c.shape.endLine};
  }
}

}  // namespace
}  // namespace formpad::terminal
