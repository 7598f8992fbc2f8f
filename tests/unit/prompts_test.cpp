/*
 * Drives the console's number prompt, its wait for any key and its two sounds on a PC in memory. A
 * test puts a Console on a FakePc and queues the key strokes before the call, since the call reads
 * them without returning to the test. It then checks the answer against the screen rows, the
 * recorded tone events and the keys left over. The prompt tests clear the status region first,
 * which makes it the current window: its rows 1 and 2 are screen rows 23 and 24.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "console/console.h"
#include "fakes/fake_pc.h"

namespace formpad {
namespace {

using testing::Char;
using testing::Extended;
using testing::FakePc;
using testing::kEnterKey;
using testing::kEscKey;

// Letters go in upper-cased: with 'S' in the set, a typed 's' ends the prompt and comes back as
// 'S'.
CharSet ExitKeys(std::initializer_list<std::uint8_t> keys) {
  CharSet set;
  for (const std::uint8_t key : keys) set.set(key);
  return set;
}

using testing::Trimmed;

// One scripted run of a prompt. The digits also pick the prompt that is asked: 1 means the printer
// number, anything else the margin.
struct PromptCase {
  const char* name;
  int digits;
  std::vector<KeyStroke> keys;
  int value;             // after the prompt, from a start value of 1 (printer) or 4 (margin)
  // Enter gives 13 and Esc 27; an entry that fills all its digits gives its last character, so '0'
  // then '7' ends with '7'.
  std::uint8_t endKey;   // upper-cased
  int buzzes;            // ErrorBuzz count
  // Compared with trailing blanks trimmed, so a key that is not echoed leaves just the prompt up
  // to its closing bracket.
  const char* lastLine;  // status row 1 as left behind
};

// A failing row shows its name rather than its bytes in memory.
void PrintTo(const PromptCase& test, std::ostream* os) {
  *os << test.name;
}

class NumberPromptTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(NumberPromptTest, AsksForANumberWithinBounds) {
  const PromptCase& test = GetParam();
  FakePc pc;
  Console console{pc.platform()};
  console.ClearRegion(ScreenRegion::kStatus);
  // A case must script enough keys to end its prompt: a read beyond the last one throws
  // ScriptExhausted and fails the test.
  for (const KeyStroke& key : test.keys) pc.keys.Push(key);
  const bool printer = test.digits == 1;
  const NumberAnswer answer =
      printer ? console.NumberPrompt("Printer number", 1, 3, 1, ExitKeys({27, 'S'}), 1)
              : console.NumberPrompt("Printer left margin", 0, 99, 2, ExitKeys({27, 'M'}), 4);
  EXPECT_EQ(answer.value, test.value);
  EXPECT_EQ(answer.endKey, test.endKey);
  // One ErrorBuzz starts its 110 Hz tone five times, so a case with two buzzes expects ten starts.
  EXPECT_EQ(pc.speaker.ToneStarts(110).size(), static_cast<std::size_t>(test.buzzes * 5));
  EXPECT_EQ(Trimmed(pc.Row(23)), test.lastLine);
  // A key left in the queue would mean that the prompt ended earlier than the case says.
  EXPECT_EQ(pc.keys.Remaining(), 0U);
}

// The blank at the end is part of the prompt: the entry starts right after it.
const char kPrinterLine[] = "Printer number (1 .. 3): [1] ";

// A refused number costs one buzz and wipes the entry: '-' then '5' reads as -5, below 0, and Esc
// then returns the start value 4. A stray letter also buzzes but stays visible until the next echo
// takes its cell, so 'a' then 'b' leaves "B". An extended key arrives as two characters, 0 and its
// scan code. The 0 buzzes; the Right arrow's second character, 'M', is then an exit key, while
// F1's ';' buzzes again.
INSTANTIATE_TEST_SUITE_P(
    PrinterNumberAndMargin, NumberPromptTest,
    ::testing::Values(
        PromptCase{
            "digit taken at once", 1, {Char('2')}, 2, '2', 0, "Printer number (1 .. 3): [1] 2"},
        PromptCase{"out of range redraws",
                   1,
                   {Char('4'), kEscKey},
                   1,
                   27,
                   1,
                   "Printer number (1 .. 3): [1]"},
        PromptCase{
            "zero refused", 1, {Char('0'), Char('3')}, 3, '3', 1, "Printer number (1 .. 3): [1] 3"},
        PromptCase{"letter echoed and stepped back",
                   1,
                   {Char('a'), Char('b'), kEscKey},
                   1,
                   27,
                   2,
                   "Printer number (1 .. 3): [1] B"},
        PromptCase{"exit key upper-cased and echoed",
                   1,
                   {Char('s')},
                   1,
                   'S',
                   0,
                   "Printer number (1 .. 3): [1] S"},
        PromptCase{"Esc not echoed", 1, {kEscKey}, 1, 27, 0, "Printer number (1 .. 3): [1]"},
        PromptCase{"F1 gives 0 then a semicolon",
                   1,
                   {Extended(scan::kF1), kEscKey},
                   1,
                   27,
                   2,
                   "Printer number (1 .. 3): [1] ;"},
        PromptCase{"Enter alone keeps the number",
                   1,
                   {kEnterKey},
                   1,
                   13,
                   0,
                   "Printer number (1 .. 3): [1]"},
        PromptCase{"digit then Enter",
                   2,
                   {Char('7'), kEnterKey},
                   7,
                   13,
                   0,
                   "Printer left margin (0 .. 99): [4] 7"},
        PromptCase{"two digits end it",
                   2,
                   {Char('0'), Char('7')},
                   7,
                   '7',
                   0,
                   "Printer left margin (0 .. 99): [4] 07"},
        PromptCase{"negative refused",
                   2,
                   {Char('-'), Char('5'), kEscKey},
                   4,
                   27,
                   1,
                   "Printer left margin (0 .. 99): [4]"},
        PromptCase{"sign alone reads as zero",
                   2,
                   {Char('+'), kEnterKey},
                   0,
                   13,
                   0,
                   "Printer left margin (0 .. 99): [4] +"},
        PromptCase{"sign after a digit reads as zero",
                   2,
                   {Char('5'), Char('+')},
                   0,
                   '+',
                   0,
                   "Printer left margin (0 .. 99): [4] 5+"},
        PromptCase{"Enter alone keeps the margin",
                   2,
                   {kEnterKey},
                   4,
                   13,
                   0,
                   "Printer left margin (0 .. 99): [4]"},
        PromptCase{"Right arrow's scan code is M",
                   2,
                   {Extended(scan::kRight)},
                   4,
                   'M',
                   1,
                   "Printer left margin (0 .. 99): [4] M"},
        PromptCase{"99 taken",
                   2,
                   {Char('9'), Char('9')},
                   99,
                   '9',
                   0,
                   "Printer left margin (0 .. 99): [4] 99"}),
    [](const ::testing::TestParamInfo<PromptCase>& testInfo) {
      std::string name = testInfo.param.name;
      // Test names may hold only letters, digits and underscores, so "99 taken" becomes
      // "99_taken". Two cases whose names differ only in punctuation would end up with the same
      // name, which the test library refuses.
      for (char& character : name) {
        // The cast keeps a character with a negative value from reaching isalnum, whose behaviour
        // is undefined for it.
        if (!std::isalnum(static_cast<unsigned char>(character))) character = '_';
      }
      return name;
    });

// The prompt starts on the region's second row here, so a redraw that went to the region's top
// instead would show on row 23. The '9' is above 3 and forces that redraw; the '2' is then taken.
TEST(NumberPrompt, RedrawsAtItsAnchorAfterARefusedValue) {
  FakePc pc;
  Console console{pc.platform()};
  console.ClearRegion(ScreenRegion::kStatus);
  pc.screen.GoToXY(1, 2);
  pc.Type({Char('9'), Char('2')});
  const NumberAnswer answer =
      console.NumberPrompt("Printer number", 1, 3, 1, ExitKeys({27, 'S'}), 1);
  EXPECT_EQ(Trimmed(pc.Row(24)), std::string(kPrinterLine) + "2");
  EXPECT_EQ(Trimmed(pc.Row(23)), "");
  EXPECT_EQ(answer.value, 2);
}

TEST(MessageAndKey, ShowsWaitsAndClearsFromItsColumn) {
  struct Case {
    KeyStroke key;
    std::uint8_t returned;
  };
  // A plain key returns its character, an extended key its scan code rather than the 0 that comes
  // before it.
  for (const Case& test : {Case{Char('x'), 'x'}, Case{Extended(scan::kF1), scan::kF1}}) {
    FakePc pc;
    Console console{pc.platform()};
    console.ClearRegion(ScreenRegion::kStatus);
    // These five characters leave the cursor at column 6. With 0 for column and row the message
    // starts there, and the cursor must be back there once the message is cleared.
    console.Write("left ");
    pc.Type({test.key});
    const std::uint8_t key = console.MessageAndKey(0, 0, MarkupStyle::kReverse,
                                                   R"(Printer LPT2 not ready -- \!Any key\!)");
    EXPECT_EQ(key, test.returned);
    EXPECT_EQ(Trimmed(pc.Row(23)), "left") << "the message is gone, the text before it stays";
    EXPECT_EQ(pc.screen.WhereX(), 6);
    EXPECT_EQ(pc.keys.Remaining(), 0U) << "an extended key is taken whole";
  }
}

TEST(MessageAndKey, ShowsTheMessageWhileWaiting) {
  FakePc pc;
  Console console{pc.platform()};
  console.ClearRegion(ScreenRegion::kStatus);
  // No key is scripted, so the wait throws before the message is cleared, and the rows can be
  // checked as the operator sees them during the wait.
  EXPECT_THROW(console.MessageAndKey(0, 0, MarkupStyle::kReverse,
                                     R"(Printer LPT1 not ready -- \!Any key\!)"),
               testing::ScriptExhausted);
  EXPECT_EQ(Trimmed(pc.Row(23)), "Printer LPT1 not ready -- Any key");
  // "Any key" starts at index 26, so the slice holds the plain blank before it and its seven
  // reversed characters.
  EXPECT_EQ(pc.RowAttributes(23).substr(25, 8), ".rrrrrrr");
}

TEST(Tones, ShortBeepAndErrorBuzzTiming) {
  FakePc pc;
  Console console{pc.platform()};
  console.ShortBeep();
  using Event = testing::RecordingSpeaker::Event;
  // An event is a time in milliseconds and a frequency, 0 being silence: the beep sounds at 1760
  // Hz for 5 ms.
  EXPECT_EQ(pc.speaker.events, (std::vector<Event>{{0, 1760}, {5, 0}}));

  pc.speaker.events.clear();
  // The clock has moved on during the beep; setting it back lets the buzz times below count from
  // 0.
  pc.speaker.nowMs = 0;
  console.ErrorBuzz();
  EXPECT_EQ(pc.speaker.ToneStarts(110), (std::vector<std::uint32_t>{0, 15, 30, 45, 60}));
  EXPECT_EQ(pc.speaker.events.back(), (Event{65, 0})) << "65 ms in all, ending silent";
  // The events alternate between tone and silence, so each pair spans one 5 ms tone, with 10 ms of
  // silence before the next. Adding 1 to i, rather than taking 1 from the size, keeps the unsigned
  // bound right even for an empty list.
  for (std::size_t i = 0; i + 1 < pc.speaker.events.size(); i += 2) {
    EXPECT_EQ(pc.speaker.events[i + 1].atMs - pc.speaker.events[i].atMs, 5U);
  }
}

}  // namespace
}  // namespace formpad
