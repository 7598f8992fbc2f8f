/*
 * Prints whole forms through the console and printer code onto a PC in memory and compares the
 * bytes that reach LPT1. A bench opens the printer, sets the margin and runs one print job per
 * Print call; Printed makes a fresh bench for a single form. FormLines then splits the bytes at CR
 * LF, so a case can check one form line by its number. The exact layout is pinned at margins 0 and
 * 4, and the later tests vary the values, the margin and the number of jobs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "fakes/fake_pc.h"
#include "print/print_layout.h"
#include "print/print_menu.h"

namespace formpad {
namespace {

using testing::FakePc;

// A printer on LPT1 of a PC in memory, with the margin a test asks for.
struct PrintBench {
  // Declared first because the console and the printer are built from its parts: members are
  // constructed in this order and destroyed in reverse.
  FakePc pc;
  Console console{pc.platform()};
  Printer printer{pc.printers, pc.exitChain};

  explicit PrintBench(int margin) {
    printer.InitPrinter();
    // Set after InitPrinter, so that start-up cannot replace the margin the test asked for.
    printer.Settings().leftMargin = margin;
  }
  // Returns what LPT1 has received since the bench was made, not this call's bytes alone: a second
  // call gives both forms in a row.
  std::string Print(const FormTable& values) {
    EXPECT_EQ(PrintForm(console, printer, values, PrintJob::kForm), 0);
    return pc.printers.output["LPT1"];
  }
};

std::string Printed(const FormTable& values, int margin) {
  return PrintBench(margin).Print(values);
}

// The form's lines without their CR LF; a form that does not end in CR LF
// gets a last line that says so.
std::vector<std::string> FormLines(std::string_view bytes) {
  // "a\r\n\r\nb" gives "a", "" and "unended: b". A closing CR LF adds no empty entry, so the
  // number of entries equals the number of line ends.
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
      lines.push_back("unended: " + std::string(bytes));
      break;
    }
    lines.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

// Turns "ab\n" into "ab\r\n". The input must hold bare line feeds, or a CR would be doubled.
std::string WithCrLf(std::string_view lines) {
  std::string bytes;
  for (const char character : lines) {
    if (character == '\n') bytes += '\r';
    bytes += character;
  }
  return bytes;
}

// With margin 0, line for line as the form stock's boxes take it.
constexpr std::string_view kPatternAtMarginZero = R"(                           X       X


XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX  XXXXXXXXXXXX
XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX
XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX
XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX  XXXXXXXXXXXX

XXXXXXXXXXXXXXX  XXXXXXXXXXXXXXX  XXXXXXXXXXXX  XXXXXXXXXXXX

XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX  XXXXXXXXXXXX  XXXXXXXXXXXX


XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX  XXXXXXXXXXXX  XXXXXXXXXXXX

XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX                          X

XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX




)";

TEST(PrintForm, AlignmentPatternAtMarginZero) {
  // The literal's empty lines after the last X line count too: they bring the form to its 22 line
  // ends.
  EXPECT_EQ(Printed(AlignmentPattern(), 0), WithCrLf(kPatternAtMarginZero));
}

// Trailing blanks in these lines are part of the sample's values and are compared as well.
TEST(PrintForm, SampleFormAtMarginFour) {
  const std::vector<std::string> expected{
      "                               X       X",
      "",
      "",
      "    Press function key F1 for           $         ",
      "      Help screens covering         ",
      "        Menu selections,            ",
      "        Editing & Movement               $        ",
      "",
      "          keys.      Erase this           $              $      ",
      "",
      "    sample data by overwriting, by          $              $    ",
      "",
      "",
      "    using ^E or ^Y to erase a line,           $              $  ",
      "",
      "    or by using Alt E to erase one                            X",
      "",
      "    or more screens.                ",
      "",
      "",
      "",
      "",
  };
  EXPECT_EQ(FormLines(Printed(SampleForm(), 4)), expected);
}

// One line of the sample form, printed after a few of its values have been replaced.
struct LineCase {
  const char* name;
  int margin;
  std::vector<std::pair<PrintItem, std::string>> values;  // put into the sample form
  int formLine;                                           // 1 = the form's first line
  std::string expected;
};

TEST(PrintForm, ValuesKeepTheirColumnsUnlessPushed) {
  const std::string pushed(36, 'N');
  const std::vector<LineCase> cases{
      {"empty check boxes", 4, {{{1, 1}, ""}, {{1, 2}, ""}}, 1, std::string(4 + 35, ' ')},
      {"empty payer address 1 is the margin alone", 4, {{{1, 4}, ""}}, 5, "    "},
      {"empty recipient ID keeps box 3 at its column",
       4,
       {{{2, 1}, ""}},
       9,
       "          keys.                           $              $      "},
      {"short values leave their room blank",
       4,
       {{{1, 3}, "ACME"}, {{3, 1}, "100.00"}},
       4,
       "    ACME                              100.00"},
      {"a long value pushes the next item right",
       4,
       {{{1, 3}, pushed}},
       4,
       "    " + pushed + "  $         "},
      {"only text beyond 79 characters is cut, the margin not counted",
       4,
       {{{1, 7}, std::string(40, 'a')}, {{2, 1}, std::string(40, 'b')}},
       9,
       "    " + std::string(40, 'a') + std::string(39, 'b')},
      {"margin 0", 0, {}, 4, "Press function key F1 for           $         "},
      {"margin 99",
       99,
       {},
       4,
       std::string(99, ' ') + "Press function key F1 for           $         "},
      {"box 8 and box 9 at their columns",
       0,
       {{{3, 8}, std::string(12, 'x')}},
       14,
       "using ^E or ^Y to erase a line,           $     xxxxxxxxxxxx"},
  };
  for (const LineCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case starts from a new sample, so values put in by one case do not reach the next.
    FormTable values = SampleForm();
    for (const auto& [item, value] : test.values) values.At(item.screen, item.field) = value;
    const std::vector<std::string> lines = FormLines(Printed(values, test.margin));
    // Guards the index below; form lines count from 1, the vector from 0.
    ASSERT_EQ(lines.size(), 22U);
    EXPECT_EQ(lines[static_cast<std::size_t>(test.formLine - 1)], test.expected);
  }
}

TEST(PrintForm, EveryFormIsTwentyTwoLineEndsWithBareBlankLines) {
  // Form lines that carry items. The others must stay without even the margin's blanks.
  constexpr std::array<int, 10> kTextLines{1, 4, 5, 6, 7, 9, 11, 14, 16, 18};
  FormTable overlong;
  for (int screen = 1; screen <= kScreenCount; ++screen) {
    for (int field = 1; field <= kSlotsPerScreen; ++field) {
      // Two such values on one line exceed the 79-character limit, so the length check below is
      // really put to work.
      overlong.At(screen, field) = std::string(40, 'W');
    }
  }
  for (const FormTable& values : {SampleForm(), FormTable{}, AlignmentPattern(), overlong}) {
    for (const int margin : {0, 4, 99}) {
      SCOPED_TRACE(margin);
      const std::string bytes = Printed(values, margin);
      EXPECT_EQ(bytes.find('\f'), std::string::npos) << "no form feed between forms";
      const std::vector<std::string> lines = FormLines(bytes);
      ASSERT_EQ(lines.size(), 22U);
      for (std::size_t line = 0; line < lines.size(); ++line) {
        const bool text =
            std::find(kTextLines.begin(), kTextLines.end(), line + 1) != kTextLines.end();
        // FormLines splits at CR LF pairs, so a CR or LF on its own would still be inside a line.
        EXPECT_EQ(lines[line].find_first_of("\r\n"), std::string::npos) << line + 1;
        if (text) {
          // Holds for the empty form too: a text line without values still has its margin.
          EXPECT_EQ(lines[line].substr(0, static_cast<std::size_t>(margin)),
                    std::string(static_cast<std::size_t>(margin), ' '));
          EXPECT_LE(lines[line].size(), static_cast<std::size_t>(margin) + 79) << line + 1;
        } else {
          EXPECT_EQ(lines[line], "") << "form line " << line + 1 << " is a bare line end";
        }
      }
    }
  }
}

TEST(PrintForm, TwoFormsInARowAreTwoJobsOfTheSameBytes) {
  PrintBench bench(4);
  // Comes from a PC of its own, as the reference for each of the two jobs below.
  const std::string once = Printed(SampleForm(), 4);
  bench.console.ClearRegion(ScreenRegion::kStatus);
  // Gives the status region something to lose, or the blank row expected after printing would
  // prove nothing.
  bench.console.Write("status text");
  const FormTable values = SampleForm();
  bench.Print(values);
  EXPECT_EQ(bench.pc.Row(23), std::string(80, ' ')) << "the status region is blank while printing";
  EXPECT_EQ(bench.Print(values), once + once);
  EXPECT_EQ(values, SampleForm());
  ASSERT_EQ(bench.pc.printers.jobs.size(), 2U);
  for (const auto& job : bench.pc.printers.jobs) {
    EXPECT_EQ(job.device, "LPT1");
    EXPECT_EQ(job.bytes, once);
    EXPECT_TRUE(job.ended);
  }
  EXPECT_EQ(bench.pc.printers.writesOutsideJobs, 0);
}

}  // namespace
}  // namespace formpad
