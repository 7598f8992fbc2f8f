#include "platform/escaped_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace formpad {
namespace {

struct EscapeCase {
  std::string_view name;
  std::string_view text;
  std::string_view shown;
};

// A failing row shows its name rather than its bytes, which would act on
// the terminal the test runs in.
void PrintTo(const EscapeCase& test, std::ostream* os) {
  *os << test.name;
}

using namespace std::string_view_literals;

const EscapeCase kEscapeCases[] = {
    {"plain_text", "/dev/usb/lp0 and cups:epson", "/dev/usb/lp0 and cups:epson"},
    {"empty", "", ""},
    {"escape_sequence", "\033]0;owned\a", "\\x1b]0;owned\\x07"},
    {"newline_and_carriage_return", "a\nb\rc", "a\\x0ab\\x0dc"},
    {"nul_and_tab", "a\0b\tc"sv, "a\\x00b\\x09c"},
    {"delete", "a\x7f", "a\\x7f"},
    // U+009B, CSI to a terminal that obeys C1 controls, and the first and last of them.
    {"c1_control_in_utf8",
     "a\xc2\x9b"
     "31m",
     "a\\xc2\\x9b31m"},
    {"c1_range_ends", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
    // The same byte alone, CSI to a terminal that reads 8 bits.
    {"lone_c1_byte",
     "a\x9b"
     "31m",
     "a\\x9b31m"},
    {"latin1_byte", "r\xe9sum\xe9", "r\\xe9sum\\xe9"},
    {"sequence_cut_short",
     "\xe2\x82"
     "x",
     "\\xe2\\x82x"},
    {"over_long_slash", "\xc0\xaf", "\\xc0\\xaf"},
    {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    // Text a user may well have, kept as it is.
    {"accented_letters", "r\xc3\xa9sum\xc3\xa9", "r\xc3\xa9sum\xc3\xa9"},
    {"first_character_past_c1", "\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},
    {"box_drawing_and_emoji", "\xe2\x95\x94\xf0\x9f\x96\xa8", "\xe2\x95\x94\xf0\x9f\x96\xa8"},
    // A backslash is no control: what an escape produced comes through unchanged.
    {"escaped_again", "\\x1b[31m", "\\x1b[31m"},
};

class EscapedTextTable : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedTextTable, ShowsEveryByteThatActsOnATerminalAsAnEscape) {
  const EscapeCase& test = GetParam();
  EXPECT_EQ(EscapedText(test.text), test.shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, EscapedTextTable, ::testing::ValuesIn(kEscapeCases),
                         [](const ::testing::TestParamInfo<EscapeCase>& param) {
                           return std::string(param.param.name);
                         });

// Whatever goes in, nothing that comes out can act on a terminal.
TEST(EscapedText, NoByteOutActsOnATerminal) {
  std::string everyByte;
  for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  const std::string shown = EscapedText(everyByte + "\xc2\x85\xc2\x9b");
  for (const char character : shown) {
    const auto byte = static_cast<unsigned char>(character);
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << "byte " << int{byte};
  }
}

}  // namespace
}  // namespace formpad
