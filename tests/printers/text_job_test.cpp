/*
 * Checks the steps that turn a form into a CUPS text job: splitting the user's target into queue
 * and kind, telling raw queues from text ones, merging the job options, counting the forms on a
 * sheet and converting the form to UTF-8. The options from TextJobOptions feed LinesPerPage, and
 * its count feeds FormsPerSheet, so a change to the default grid or margins shows in the sheet
 * table too.
 */
#include "printers/text_job.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace formpad::printers {
namespace {

TEST(QueueTarget, NamesTheQueueAndTheKindTheUserSaid) {
  // The suffix has to match exactly: capitals, an empty suffix, a second one or an unknown word
  // reject the whole text instead of falling back to kFindOut. An empty name is accepted, with or
  // without a suffix.
  const struct {
    const char* text;
    std::optional<QueueTarget> target;
  } cases[] = {
      {"laser", QueueTarget{"laser", KindChoice::kFindOut}},
      {"laser?raw", QueueTarget{"laser", KindChoice::kRaw}},
      {"laser?text", QueueTarget{"laser", KindChoice::kText}},
      {"", QueueTarget{"", KindChoice::kFindOut}},
      {"?raw", QueueTarget{"", KindChoice::kRaw}},
      {"?text", QueueTarget{"", KindChoice::kText}},
      {"laser?RAW", std::nullopt},
      {"laser?", std::nullopt},
      {"laser?raw?text", std::nullopt},
      {"a?b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<QueueTarget> target = ParseQueueTarget(c.text);
    ASSERT_EQ(target.has_value(), c.target.has_value());
    // Both sides are known to be empty or filled alike by now, so leaving here also keeps an empty
    // c.target from being read.
    if (!target) continue;
    EXPECT_EQ(target->name, c.target->name);
    EXPECT_EQ(target->kind, c.target->kind);
  }
}

// The make and model the scheduler gives: a PPD's nickname, a driverless
// queue's generated one, or its own words for a queue without either.
TEST(QueueKind, IsRawOnlyWhereNoDriverStandsBehindTheQueue) {
  // A class is judged by its members' models: a single driver among raw queues makes it kText, and
  // a class without members is kRaw.
  const struct {
    const char* name;
    QueueDescription queue;
    QueueKind kind;
  } cases[] = {
      {"raw queue", {"Local Raw Printer", false, {}}, QueueKind::kRaw},
      {"no model at all", {"", false, {}}, QueueKind::kRaw},
      {"PPD queue", {"Generic PDF Printer", false, {}}, QueueKind::kText},
      {"driverless queue", {"HP LaserJet M404 - IPP Everywhere", false, {}}, QueueKind::kText},
      {"queue of another CUPS", {"Remote Printer", false, {}}, QueueKind::kText},
      {"class of raw queues",
       {"Local Printer Class", true, {"Local Raw Printer", "Local Raw Printer"}},
       QueueKind::kRaw},
      {"class with a driver among raw ones",
       {"Local Printer Class", true, {"Local Raw Printer", "Generic PDF Printer"}},
       QueueKind::kText},
      {"class of driverless queues",
       {"Local Printer Class", true, {"Brother HL-L2350DW - driverless"}},
       QueueKind::kText},
      {"class without members", {"Local Printer Class", true, {}}, QueueKind::kRaw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindOf(c.queue), c.kind);
  }
}

std::string ValueOf(const std::vector<JobOption>& options, const std::string& name) {
  // A missing option gives this text, so it cannot pass for one sent with an empty value. The loop
  // runs to the end instead of stopping at the first match, because it also counts duplicates.
  std::string value = "(none)";
  int seen = 0;
  for (const JobOption& option : options) {
    if (option.name == name) {
      value = option.value;
      ++seen;
    }
  }
  EXPECT_LE(seen, 1) << name << " is sent more than once";
  return value;
}

// The queue's own options, a user's lpoptions among them, win over the
// program's grid and margins, and every other option of the queue's goes
// with the job as lp sends it.
TEST(TextJobOptions, AreTheGridAndNoMarginsUnlessTheQueueSaysOtherwise) {
  const std::vector<JobOption> program = TextJobOptions({});
  EXPECT_EQ(program, (std::vector<JobOption>{{"cpi", "10"},
                                             {"lpi", "6"},
                                             {"wrap", "false"},
                                             {"page-left", "0"},
                                             {"page-right", "0"},
                                             {"page-top", "0"},
                                             {"page-bottom", "0"}}));
  const std::vector<JobOption> aligned = TextJobOptions(
      {{"media", "na_letter_8.5x11in"}, {"page-left", "9"}, {"page-top", "12"}, {"lpi", "8"}});
  EXPECT_EQ(ValueOf(aligned, "page-left"), "9");
  EXPECT_EQ(ValueOf(aligned, "page-top"), "12");
  EXPECT_EQ(ValueOf(aligned, "lpi"), "8");
  EXPECT_EQ(ValueOf(aligned, "media"), "na_letter_8.5x11in");
  EXPECT_EQ(ValueOf(aligned, "cpi"), "10");
  EXPECT_EQ(ValueOf(aligned, "page-bottom"), "0");
  // Seven program options plus media make eight: the three the queue sets itself replace the
  // program's and are not added beside them.
  EXPECT_EQ(aligned.size(), 8U);
}

// The text filter's own arithmetic: (length - top - bottom) / 72 * lpi,
// the part line dropped.
TEST(SheetPositions, AreTheLinesThatFitOnThePageTwentyTwoAtATime) {
  // A top margin of 18 gives (792 - 18) / 72 * 6 = 64.5, so 64 lines, and 64 / 22 leaves two whole
  // forms. Both counts stop at 1, even for a 12-line page or margins larger than the page. An
  // unreadable lpi falls back to 6.
  const struct {
    const char* name;
    double length;
    std::vector<JobOption> options;
    int lines;
    int forms;
  } cases[] = {
      {"letter", 792, TextJobOptions({}), 66, 3},
      {"A4", 841.89, TextJobOptions({}), 70, 3},
      {"legal", 1008, TextJobOptions({}), 84, 3},
      {"letter with a top margin of 18 pt", 792, TextJobOptions({{"page-top", "18"}}), 64, 2},
      {"letter with margins of 3 pt each", 792,
       TextJobOptions({{"page-top", "3"}, {"page-bottom", "3"}}), 65, 2},
      {"letter at 8 lpi", 792, TextJobOptions({{"lpi", "8"}}), 88, 4},
      {"the filter's defaults: 36 pt top and bottom",
       792,
       {{"page-top", "36"}, {"page-bottom", "36"}},
       60,
       2},
      {"a margin given with a unit", 792, TextJobOptions({{"page-top", "18pt"}}), 64, 2},
      {"an lpi that is no number", 792, TextJobOptions({{"lpi", "many"}}), 66, 3},
      {"a page shorter than a form", 144, TextJobOptions({}), 12, 1},
      {"margins larger than the page", 144, TextJobOptions({{"page-top", "500"}}), 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int lines = LinesPerPage(c.length, c.options);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(FormsPerSheet(lines), c.forms);
  }
}

// The page gets the letters the screen showed, and the line ends the form
// has; a control code's glyph is a glyph, never a control.
TEST(TextJobDocument, IsTheFormInUtf8WithItsLineEnds) {
  EXPECT_EQ(TextJobDocument("PAYER\r\n\r\n"), "PAYER\r\n\r\n");
  // The input is code page 437, where 82 is é and A4 is ñ. The literal is split because the letter
  // a after \xa4 would be read as another hex digit.
  EXPECT_EQ(TextJobDocument("Jos\x82 Pe\xa4"
                            "a \x9c"
                            "5 \xab\r\n"),
            "José Peña £5 ½\r\n");
  // The explicit length of 5 is needed because the zero byte would otherwise end the string; that
  // byte comes out as a blank.
  EXPECT_EQ(TextJobDocument(std::string("\x0c\x1b\x19\x00|", 5)), "♀←↓ |");
  EXPECT_EQ(TextJobDocument(""), "");
}

}  // namespace
}  // namespace formpad::printers
