#include "command_line.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace formpad {
namespace {

enum class Shows { kNothing, kUsage, kVersion };

struct Case {
  std::string_view name;
  std::vector<std::string_view> arguments;
  bool run;
  int exitCode;
  Shows standardOutput;
  std::string_view standardError;
};

// A failing row shows its name rather than its bytes in memory.
void PrintTo(const Case& test, std::ostream* os) {
  *os << test.name;
}

constexpr std::string_view kTryHelp = "Try 'formpad --help' for more information.\n";

const std::vector<Case> kCases = {
    {"no_arguments_runs", {}, true, 0, Shows::kNothing, ""},
    {"help", {"--help"}, false, 0, Shows::kUsage, ""},
    {"version", {"--version"}, false, 0, Shows::kVersion, ""},
    // The first argument decides, so what follows it is never looked at.
    {"help_before_a_bad_option", {"--help", "--bogus"}, false, 0, Shows::kUsage, ""},
    {"version_before_help", {"--version", "--help"}, false, 0, Shows::kVersion, ""},
    {"bad_option_before_help",
     {"--bogus", "--help"},
     false,
     2,
     Shows::kNothing,
     "formpad: unknown option '--bogus'\n"},
    // No short forms, abbreviations, values or other spellings.
    {"short_h", {"-h"}, false, 2, Shows::kNothing, "formpad: unknown option '-h'\n"},
    {"abbreviated_help", {"--he"}, false, 2, Shows::kNothing, "formpad: unknown option '--he'\n"},
    {"help_with_a_value",
     {"--help=all"},
     false,
     2,
     Shows::kNothing,
     "formpad: unknown option '--help=all'\n"},
    {"capital_version",
     {"--VERSION"},
     false,
     2,
     Shows::kNothing,
     "formpad: unknown option '--VERSION'\n"},
    {"lone_dash", {"-"}, false, 2, Shows::kNothing, "formpad: unknown option '-'\n"},
    {"end_of_options", {"--"}, false, 2, Shows::kNothing, "formpad: unknown option '--'\n"},
    // Not an option: the program opens no file named on its command line.
    {"a_file_name",
     {"forms.txt"},
     false,
     2,
     Shows::kNothing,
     "formpad: unexpected argument 'forms.txt'\n"},
    {"an_empty_argument", {""}, false, 2, Shows::kNothing, "formpad: unexpected argument ''\n"},
    // Echoed onto the user's terminal, so no control byte gets through raw.
    {"control_bytes_escaped",
     {"\033]0;x\a\n\x7f"},
     false,
     2,
     Shows::kNothing,
     "formpad: unexpected argument '\\x1b]0;x\\x07\\x0a\\x7f'\n"},
    {"bytes_beyond_ascii_kept",
     {"r\xc3\xa9sum\xc3\xa9"},
     false,
     2,
     Shows::kNothing,
     "formpad: unexpected argument 'r\xc3\xa9sum\xc3\xa9'\n"},
    // U+009B is CSI to a UTF-8 terminal, and so is the lone byte 9B to one
    // that reads 8 bits.
    {"c1_controls_escaped",
     {"a\xc2\x9b"
      "2J\x9b"
      "2J"},
     false,
     2,
     Shows::kNothing,
     "formpad: unexpected argument 'a\\xc2\\x9b2J\\x9b2J'\n"},
};

class CommandLineTable : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTable, AnswersWithoutATerminal) {
  const Case& test = GetParam();
  const CommandLineAnswer answer = ReadCommandLine(test.arguments);
  EXPECT_EQ(answer.run, test.run);
  EXPECT_EQ(answer.exitCode, test.exitCode);
  switch (test.standardOutput) {
    case Shows::kNothing:
      EXPECT_EQ(answer.standardOutput, "");
      break;
    case Shows::kUsage:
      EXPECT_EQ(answer.standardOutput, UsageText());
      break;
    case Shows::kVersion:
      EXPECT_EQ(answer.standardOutput, VersionText());
      break;
  }
  const std::string expectedError =
      test.standardError.empty() ? "" : std::string(test.standardError) + std::string(kTryHelp);
  EXPECT_EQ(answer.standardError, expectedError);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

// The help goes out before the locale is set, into any terminal, pager or
// mail: plain ASCII that fits an 80-column window without wrapping.
TEST(CommandLine, UsageIsPlainAsciiInLinesThatFitAWindow) {
  const std::string usage = UsageText();
  ASSERT_FALSE(usage.empty());
  EXPECT_EQ(usage.back(), '\n');
  std::istringstream lines(usage);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    SCOPED_TRACE(testing::Message() << "line " << number << ": " << line);
    EXPECT_LE(line.size(), std::size_t{79});
    for (const char character : line) {
      EXPECT_TRUE(character >= ' ' && character <= '~') << int{character};
    }
  }
}

struct MarginCase {
  std::string_view name;
  std::optional<std::string_view> setting;
  int leftMargin;  // -1: refused
};

void PrintTo(const MarginCase& test, std::ostream* os) {
  *os << test.name;
}

const std::vector<MarginCase> kMarginCases = {
    {"unset_is_four", std::nullopt, 4},
    {"empty_is_four", "", 4},
    {"only_blanks_are_four", " \t ", 4},
    {"zero", "0", 0},
    {"one_digit", "7", 7},
    {"the_prompts_largest", "99", 99},
    {"the_default_written_out", "4", 4},
    // As the prompt takes them, and never octal.
    {"leading_zeros", "007", 7},
    {"zero_ten_is_ten", "010", 10},
    {"blanks_around", " \t12 ", 12},
    {"above_the_range", "100", -1},
    {"far_above_the_range", "99999999999999999999", -1},
    {"negative", "-1", -1},
    {"plus_sign", "+5", -1},
    {"not_a_number", "abc", -1},
    {"trailing_letter", "4x", -1},
    {"blank_inside", "1 2", -1},
    {"decimal_point", "4.0", -1},
    {"hexadecimal", "0x10", -1},
    {"full_width_digit", "\xef\xbc\x95", -1},
};

class StartMarginTable : public ::testing::TestWithParam<MarginCase> {};

TEST_P(StartMarginTable, IsAWholeNumberFromZeroTo99OrRefused) {
  const MarginCase& test = GetParam();
  const StartMarginAnswer answer = ReadStartMargin(test.setting);
  if (test.leftMargin >= 0) {
    EXPECT_EQ(answer.leftMargin, test.leftMargin);
    EXPECT_EQ(answer.refusal, "");
  } else {
    EXPECT_EQ(answer.refusal, "formpad: FORMPAD_MARGIN must be a whole number from 0 to 99, not '" +
                                  std::string(*test.setting) + "'\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, StartMarginTable, ::testing::ValuesIn(kMarginCases),
                         [](const ::testing::TestParamInfo<MarginCase>& param) {
                           return std::string(param.param.name);
                         });

// The refusal goes to the user's terminal before the screen starts.
TEST(StartMargin, RefusalShowsTheValuesControlBytesAsEscapes) {
  EXPECT_EQ(ReadStartMargin("\0334\a\n").refusal,
            "formpad: FORMPAD_MARGIN must be a whole number from 0 to 99, not "
            "'\\x1b4\\x07\\x0a'\n");
}

}  // namespace
}  // namespace formpad
