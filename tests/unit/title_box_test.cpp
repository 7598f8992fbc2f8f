/*
 * Checks the title box against rows put together by hand, and the parts it is made of: the
 * scrambled product texts and the shortened version number. Stored scrambles a plain text into the
 * form a record holds, RecordOf gathers seven of them, and DrawTitleBox draws the record on a PC
 * in memory, from which the rows are read back. Texts are in code page 437, one byte to a column,
 * so string sizes serve as widths.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "command_line.h"
#include "console/console.h"
#include "fakes/fake_pc.h"
#include "platform/cp437.h"

namespace formpad {
namespace {

using testing::FakePc;

const std::string kDoubleBar = Cp437FromUtf8("═");

std::string Bars(std::size_t count) {
  std::string bars;
  for (std::size_t i = 0; i < count; ++i) bars += kDoubleBar;
  return bars;
}

TEST(Descramble, IsItsOwnInverseAndStartsAtTheKeysSecondCharacter) {
  EXPECT_EQ(Descramble("", kTitleKey), "");
  const std::string plain = "a text longer than the twelve-character key";
  const std::string scrambled = Descramble(plain, kTitleKey);
  EXPECT_NE(scrambled, plain);
  EXPECT_EQ(Descramble(scrambled, kTitleKey), plain);

  const std::string key = "\x01\x02\x04";
  // Zero bytes come out as the key characters used on them: the second, the third, then round to
  // the first. The text is built by count because a literal would end at its first zero byte.
  EXPECT_EQ(Descramble(std::string(4, '\0'), key), "\x02\x04\x01\x02");
}

TEST(Descramble, MatchesTheStoredProductTexts) {
  EXPECT_EQ(Descramble(kProductRecord.topLeftText.Scrambled(), kTitleKey), "formpad");
  EXPECT_NE(kProductRecord.topLeftText.Scrambled(), "formpad") << "stored scrambled";
  EXPECT_EQ(kProductRecord.versionText.Plain(), TitleVersion(kProductVersion));
  EXPECT_NE(kProductRecord.versionText.Scrambled(), TitleVersion(kProductVersion))
      << "stored scrambled";
  EXPECT_EQ(kProductRecord.bottomRightAlert.length, 0);
}

struct TitleTexts {
  std::string topLeft, version, bottomLeft, bottomRight, middle, alert, topRight;
};

// Builds a record at run time the way the program's constant is built.
template <std::size_t Max>
StoredText<Max> Stored(const std::string& plain) {
  // The plain text must fit in Max characters, since the copy below runs for the text's whole
  // length.
  StoredText<Max> stored;
  const std::string scrambled = Descramble(plain, kTitleKey);
  stored.length = static_cast<std::uint8_t>(scrambled.size());
  std::copy(scrambled.begin(), scrambled.end(), stored.characters.begin());
  return stored;
}

// The braces fill the record by position, so the order and the sizes must follow ProductRecord's
// own fields.
ProductRecord RecordOf(const TitleTexts& texts) {
  return {Stored<8>(texts.topLeft),      Stored<4>(texts.version), Stored<8>(texts.bottomLeft),
          Stored<60>(texts.bottomRight), Stored<60>(texts.middle), Stored<60>(texts.alert),
          Stored<60>(texts.topRight)};
}

TEST(TitleBox, FrameIsSeventyEightColumnsWithEmptyAndWithMaximalTexts) {
  const TitleTexts cases[] = {
      {},
      {std::string(8, 'a'), std::string(4, '9'), std::string(8, 'b'), std::string(60, 'c'),
       std::string(60, 'd'), "", std::string(60, 'e')},
      {"formpad", std::string(TitleVersion(kProductVersion)), "Linux", "right", "middle", "",
       "top right"},
  };
  for (const TitleTexts& texts : cases) {
    FakePc pc;
    Console console{pc.platform()};
    console.DrawTitleBox(RecordOf(texts));
    // Frame and blanks take 8 columns, which leaves 70 for the two texts and the bars between
    // them: the longest pair, 8 + 60, still gets 2 bars. The middle row's fixed parts take 10, so
    // 68 remain there.
    const std::string top = Cp437FromUtf8("╔") + kDoubleBar + " " + texts.topLeft + " " +
                            Bars(70 - texts.topLeft.size() - texts.topRight.size()) + " " +
                            texts.topRight + " " + kDoubleBar + Cp437FromUtf8("╗");
    const std::string middle = Cp437FromUtf8("║  V") + texts.version + "     " + texts.middle +
                               std::string(68 - texts.version.size() - texts.middle.size(), ' ') +
                               Cp437FromUtf8("║");
    const std::string bottom = Cp437FromUtf8("╚") + kDoubleBar + " " + texts.bottomLeft + " " +
                               Bars(70 - texts.bottomLeft.size() - texts.bottomRight.size()) + " " +
                               texts.bottomRight + " " + kDoubleBar + Cp437FromUtf8("╝");
    ASSERT_EQ(top.size(), 78U);
    EXPECT_EQ(pc.Row(1, 1, 78), top);
    EXPECT_EQ(pc.Row(2, 1, 78), middle);
    EXPECT_EQ(pc.Row(3, 1, 78), bottom);
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(pc.Row(row, 79, 80), "  ");
    EXPECT_EQ(pc.Row(4), std::string(80, ' '));
    EXPECT_EQ(pc.screen.WhereX(), 1);
    EXPECT_EQ(pc.screen.WhereY(), 4);
  }
}

TEST(TitleBox, ShowsTheMajorAndMinorNumbersOfTheVersionThatVersionPrints) {
  // "formpad MAJOR.MINOR.PATCH\n", read apart by hand: the title box must show
  // what --version prints, not what either takes from the same constant.
  const std::string version = VersionText();
  constexpr std::string_view kName = "formpad ";
  ASSERT_TRUE(version.starts_with(kName) && version.ends_with('\n')) << version;
  const std::string number = version.substr(kName.size(), version.size() - kName.size() - 1);
  const std::size_t firstDot = number.find('.');
  // Without a first dot, npos + 1 wraps to 0 and this search finds nothing either, so the one
  // check below covers both dots.
  const std::size_t secondDot = number.find('.', firstDot + 1);
  ASSERT_NE(secondDot, std::string::npos) << version;
  ASSERT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << version;
  // The five blanks belong to the comparison: a patch number shown after the minor one would land
  // in them and fail.
  const std::string shown = "V" + number.substr(0, secondDot) + "     ";

  FakePc pc;
  Console console{pc.platform()};
  console.DrawTitleBox();
  EXPECT_EQ(pc.Row(2, 4, static_cast<int>(3 + shown.size())), shown);
}

TEST(TitleVersion, IsTheMajorAndMinorNumbers) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0.1.0", "0.1"}, {"1.12.3", "1.12"}, {"10.2.7.1", "10.2"}, {"2.0", "2.0"}, {"3", "3"}};
  for (const auto& [version, shown] : cases) EXPECT_EQ(TitleVersion(version), shown) << version;
}

TEST(TitleBox, AlertReplacesTheBottomRightTextAndBlinks) {
  FakePc pc;
  Console console{pc.platform()};
  console.DrawTitleBox(RecordOf({"tag", "1", "tag", "quiet", "", "ALERT", ""}));
  const std::string bottom = pc.Row(3, 1, 78);
  EXPECT_EQ(bottom.find("quiet"), std::string::npos);
  const std::size_t at = bottom.find("ALERT");
  // The alert is followed by a blank, a bar and the corner. Index 70 counts from 0, so the five
  // letters fill columns 71 to 75, where 0x80 added to 0x07 makes them blink.
  ASSERT_EQ(at, 78U - 3 - 5);
  for (int column = 1; column <= 78; ++column) {
    const bool inAlert = column > static_cast<int>(at) && column <= static_cast<int>(at) + 5;
    EXPECT_EQ(pc.screen.At(column, 3).attribute, inAlert ? 0x87 : 0x07) << column;
  }
  EXPECT_EQ(pc.screen.Attribute(), 0x07);
}

TEST(TitleBox, TextsBeyondTheirFieldAreCut) {
  FakePc pc;
  Console console{pc.platform()};
  ProductRecord record = RecordOf({});
  record.topLeftText = Stored<8>("12345678");
  // A length of 200 claims far more than the 8 characters stored; drawing has to stop at the
  // field's size.
  record.topLeftText.length = 200;
  console.DrawTitleBox(record);
  EXPECT_EQ(pc.Row(1, 4, 11), "12345678");
}

}  // namespace
}  // namespace formpad
