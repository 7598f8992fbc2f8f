
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace formpad {
namespace {

TEST(Cp437Test, EveryGlyphLeadsBackToItsCode) {
  // Code 0 shows as a blank like code 32, and a blank must come back as 32.
  for (int code = 1; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(byte)), byte) << "code " << code;
  }
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(UnicodeToCp437(U' '), 32);
  EXPECT_EQ(UnicodeToCp437(U'\0'), 0);
}

TEST(Cp437Test, ScreenGlyphs) {
  struct Glyph {
    std::uint8_t code;
    char32_t character;
  };
  constexpr std::array<Glyph, 16> kGlyphs = {{
      {1, U'☺'},
      {7, U'•'},
      {16, U'►'},
      {24, U'↑'},
      {31, U'▼'},
      {65, U'A'},
      {127, U'⌂'},
      {128, U'Ç'},
      {130, U'é'},
      {174, U'«'},
      {177, U'▒'},
      {201, U'╔'},
      {219, U'█'},
      {225, U'ß'},
      {250, U'·'},
      {255, U'\u00A0'},
  }};
  for (const Glyph& glyph : kGlyphs) {
    EXPECT_EQ(Cp437ToUnicode(glyph.code), glyph.character) << "code " << int{glyph.code};
  }
}

TEST(Cp437Test, TypedCharactersOutsideTheTable) {
  EXPECT_EQ(UnicodeToCp437(U'β'), 225);  // the PC's sharp s doubles as beta
  EXPECT_EQ(UnicodeToCp437(U'μ'), 230);
  EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'ã'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\U0001F600'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(char32_t{0x110000}), std::nullopt);
}

TEST(Cp437Test, AsciiStandInsArePrintableAndAsciiStaysItself) {
  for (int code = 0; code < 256; ++code) {
    const char standIn = Cp437AsciiStandIn(static_cast<std::uint8_t>(code));
    EXPECT_GE(standIn, ' ') << "code " << code;
    EXPECT_LE(standIn, '~') << "code " << code;
    if (code >= 32 && code < 127) {
      EXPECT_EQ(standIn, static_cast<char>(code));
    }
  }
}

TEST(Cp437Test, AsciiStandIns) {
  struct StandIn {
    std::uint8_t code;
    char standIn;
  };
  constexpr std::array<StandIn, 22> kStandIns = {{
      {0, ' '},   {1, '?'},   {16, '>'},  {17, '<'},  {24, '^'},  {25, 'v'},
      {26, '>'},  {27, '<'},  {128, 'C'}, {130, 'e'}, {154, 'U'}, {164, 'n'},
      {176, '#'}, {178, '#'}, {179, '|'}, {186, '|'}, {196, '-'}, {205, '-'},
      {201, '+'}, {197, '+'}, {217, '+'}, {255, ' '},
  }};
  for (const StandIn& entry : kStandIns) {
    EXPECT_EQ(Cp437AsciiStandIn(entry.code), entry.standIn) << "code " << int{entry.code};
  }
}

TEST(Cp437Test, DrawnTextsTurnIntoTheirBytesAndBack) {
  // The source draws screens with the glyphs; one, two and three byte UTF-8
  // sequences, box corners and arrows among them.
  constexpr Cp437Line kDrawn = DrawnLine(u8"╔═ é·▒ ◄─┘ A");
  const std::string expected = "\xC9\xCD \x82\xFA\xB1 \x11\xC4\xD9 A";
  EXPECT_EQ(kDrawn.Text(), expected);
  EXPECT_EQ(Cp437FromUtf8("╔═ é·▒ ◄─┘ A"), expected);
  EXPECT_EQ(Utf8FromCp437(expected), "╔═ é·▒ ◄─┘ A");
  static_assert(Cp437Code(U'▒') == 177 && Cp437Glyph(U'A') == 'A');
  EXPECT_EQ(Cp437FromUtf8("€"), "?") << "a character the code page lacks";
  // Bytes that are no UTF-8 become one '?' a stretch, and the text goes on.
  EXPECT_EQ(Cp437FromUtf8("a\xC3"), "a?") << "cut short at the end";
  EXPECT_EQ(Cp437FromUtf8("\xE2\x95x"), "?x") << "cut short by a byte that starts anew";
  EXPECT_EQ(Cp437FromUtf8("\x80\xFF"), "??") << "a stray continuation, an impossible lead";
  EXPECT_EQ(Cp437FromUtf8("\xE0\x80\xAF\xED\xA0\x80"), "??") << "over-long, a surrogate";
  EXPECT_EQ(Utf8FromCp437(std::string(1, '\0')), " ") << "code 0 shows as a blank";
}

// Every code's glyph against the code page as printed in the PC's manuals,
// written here as the glyphs themselves, sixteen codes a row (code 0 shows
// as a blank, code 255 as a no-break space); the printable ASCII codes are
// their own characters.
TEST(Cp437Test, EveryCodeHasTheGlyphOfThePrintedCodePage) {
  const std::u8string_view kLow[] = {u8" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", u8"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"};
  const std::u8string_view kHigh[] = {
      u8"ÇüéâäàåçêëèïîìÄÅ", u8"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", u8"áíóúñÑªº¿⌐¬½¼¡«»", u8"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
      u8"└┴┬├─┼╞╟╚╔╩╦╠═╬╧", u8"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", u8"αßΓπΣσµτΦΘΩδ∞φε∩", u8"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"};
  std::vector<char32_t> glyphs;
  const auto add = [&glyphs](std::u8string_view row) {
    for (std::size_t at = 0; at < row.size();) {
      const Utf8Step step = DecodeUtf8At(row, at);
      ASSERT_TRUE(step.character.has_value());
      glyphs.push_back(*step.character);
      at += step.length;
    }
  };
  for (const std::u8string_view row : kLow) add(row);
  for (char32_t ascii = 0x20; ascii < 0x7F; ++ascii) glyphs.push_back(ascii);
  glyphs.push_back(U'⌂');
  for (const std::u8string_view row : kHigh) add(row);
  ASSERT_EQ(glyphs.size(), 256U);
  for (std::size_t code = 0; code < glyphs.size(); ++code) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(code)), glyphs[code]) << "code " << code;
  }
}

// The edges of each lead byte's range, and of its second byte's: the first
// and last of each form, the nearest bytes past them refused; a text that
// ends inside a character says so, for a reader that waits for the rest.
TEST(Cp437Test, Utf8StepsAtTheBoundariesOfEachForm) {
  using enum Utf8Kind;
  struct Case {
    std::string_view bytes;
    Utf8Kind kind;
    std::size_t length;
    char32_t character = 0;
  };
  const Case cases[] = {
      {"\x7F", kCharacter, 1, 0x7F},
      {"\x80", kInvalid, 1},
      {"\xC1\xBF", kInvalid, 1},
      {"\xC2\x80", kCharacter, 2, 0x80},
      {"\xDF\xBF", kCharacter, 2, 0x7FF},
      {"\xE0\x9F\xBF", kInvalid, 3},
      {"\xE0\xA0\x80", kCharacter, 3, 0x800},
      {"\xED\x9F\xBF", kCharacter, 3, 0xD7FF},
      {"\xED\xA0\x80", kInvalid, 3},
      {"\xEF\xBF\xBF", kCharacter, 3, 0xFFFF},
      {"\xF0\x8F\xBF\xBF", kInvalid, 4},
      {"\xF0\x90\x80\x80", kCharacter, 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", kCharacter, 4, 0x10FFFF},
      {"\xF4\x90\x80\x80", kInvalid, 4},
      {"\xF5\x80\x80\x80", kInvalid, 1},
      {"\xDF", kIncomplete, 1},
      {"\xF4\x8F\xBF", kIncomplete, 3},
      {"\xE2\x95x", kInvalid, 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(test.bytes)));
    const Utf8Step step = DecodeUtf8At(test.bytes, 0);
    EXPECT_EQ(step.kind, test.kind);
    EXPECT_EQ(step.length, test.length);
    EXPECT_EQ(step.character,
              test.kind == kCharacter ? std::optional(test.character) : std::nullopt);
  }
}

TEST(Cp437Test, BoxGlyphsKnowWhichSidesTheirLinesReach) {
  struct Arms {
    char32_t glyph;
    BoxArms arms;
  };
  constexpr BoxArms kNone{};
  constexpr std::array<Arms, 8> kBoxes = {{
      {U'│', {true, true, false, false}},
      {U'═', {false, false, true, true}},
      {U'╔', {false, true, false, true}},
      {U'╝', {true, false, true, false}},
      {U'╡', {true, true, true, false}},
      {U'╨', {true, false, true, true}},
      {U'╥', {false, true, true, true}},
      {U'╬', {true, true, true, true}},
  }};
  for (const Arms& box : kBoxes) {
    EXPECT_EQ(Cp437BoxArms(UnicodeToCp437(box.glyph).value()), box.arms)
        << "glyph U+" << std::hex << static_cast<unsigned>(box.glyph);
  }
  for (int code = 0; code < 256; ++code) {
    const auto arms = Cp437BoxArms(static_cast<std::uint8_t>(code));
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(code));
    const bool boxDrawing = glyph >= 0x2500 && glyph <= 0x257F;
    EXPECT_EQ(arms.has_value(), boxDrawing) << "code " << code;
    if (arms) {
      EXPECT_NE(*arms, kNone) << "code " << code;
    }
  }
}

}  // namespace
}  // namespace formpad
