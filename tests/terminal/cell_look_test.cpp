#include "terminal/cell_look.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_screen.h"

namespace formpad::terminal {
namespace {

// The program runs in the user's locale; wcwidth knows the width of a
// character beyond ASCII only in a UTF-8 one.
class Utf8Locale {
 public:
  Utf8Locale() : previous_(std::setlocale(LC_CTYPE, nullptr)) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  ~Utf8Locale() { std::setlocale(LC_CTYPE, previous_.c_str()); }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  std::string previous_;
};

// xterm's line-drawing map, in part.
constexpr std::string_view kXtermMap = "``aaffggjjkkllmmnnooqqssttuuvvwwxx~~";

// Each glyph as the kind of terminal gets it: UTF-8 where it takes UTF-8 and
// shows the character in one column; else the terminal's own line-drawing
// character, or an ASCII stand-in where its map lacks one.
TEST(CellLookTest, GlyphsAsEachKindOfTerminalShowsThem) {
  struct Case {
    bool utf8;
    std::string_view map;
    std::uint8_t code;
    std::string_view bytes;
    bool lineDrawing;
  };
  const Case cases[] = {
      {true, {}, 'A', "A", false},
      {true, {}, 0xB1, "\u2592", false},  // the field fill, ▒
      {true, {}, 0xBA, "\u2551", false},  // ║
      {true, {}, 0x9C, "\u00A3", false},  // £
      {true, {}, 0x00, " ", false},       // no character: a blank
      {false, kXtermMap, 0xBA, "x", true},
      {false, kXtermMap, 0xC9, "l", true},  // ╔ as a single corner
      {false, kXtermMap, 0xB1, "a", true},
      {false, kXtermMap, 0xFE, "\xFE", false},  // ■ has no line-drawing form: its stand-in
      {false, {}, 0xBA, "|", false},
      {false, {}, 0xC9, "+", false},
      {false, {}, 0xB1, ":", false},
      {false, "xY", 0xBA, "Y", true},  // the terminal's own character for the letter
  };
  const Utf8Locale locale;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "utf8 " << c.utf8 << " code " << int{c.code});
    CellLook look(c.utf8);
    look.UseTerminal(8, c.map);
    const Glyph& glyph = look.GlyphOf({c.code, 0x07}, kColourTextMode);
    if (c.code == 0xFE) {
      EXPECT_EQ(glyph.length, 1);
      EXPECT_FALSE(glyph.lineDrawing);
      EXPECT_LT(static_cast<unsigned char>(glyph.bytes[0]), 0x80) << "ASCII only";
      continue;
    }
    EXPECT_EQ(glyph.Text(), c.bytes);
    EXPECT_EQ(glyph.lineDrawing, c.lineDrawing);
  }
}

// Monochrome mode's invisible cells (black on black) show a blank, never
// their character; the others show it.
TEST(CellLookTest, InvisibleMonochromeCellsShowNoCharacter) {
  CellLook look(true);
  look.UseTerminal(0, {});
  EXPECT_EQ(look.GlyphOf({'A', 0x00}, kMonochromeTextMode).Text(), " ");
  EXPECT_EQ(look.GlyphOf({'B', 0x07}, kMonochromeTextMode).Text(), "B");
  EXPECT_EQ(look.GlyphOf({'C', 0x70}, kMonochromeTextMode).Text(), "C");
}

// Colours only where the terminal has them.
TEST(CellLookTest, ColourStylesOnlyOnATerminalWithColours) {
  CellLook look(true);
  EXPECT_FALSE(look.StyleOf({'A', 0x1F}, kColourTextMode).coloured);
  look.UseTerminal(256, {});
  EXPECT_TRUE(look.StyleOf({'A', 0x1F}, kColourTextMode).coloured);
}

}  // namespace
}  // namespace formpad::terminal
