#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fakes/fake_pc.h"
#include "fakes/key_stroke_printer.h"
#include "program_fixture.h"

namespace formpad {
namespace {

constexpr JobWaitPhase kSending = JobWaitPhase::kSending;

using testing::Char;
using testing::Extended;
using testing::kEnterKey;
using testing::kEscKey;

constexpr int kRow = 24;
constexpr std::uint16_t kBeepHertz = 1760;

// The screen as the operator sees it, every cell and the cursor, and what
// the program writes with next: the cursor's place in the window, which
// tells the window's corner, and the attribute.
struct Sight {
  std::vector<Cell> cells;
  int column = 0;
  int row = 0;
  int whereX = 0;
  int whereY = 0;
  std::uint8_t attribute = 0;
  friend bool operator==(const Sight&, const Sight&) = default;
};

Sight SightOf(const TextScreen& screen) {
  Sight sight{{},
              screen.CursorColumn(),
              screen.CursorRow(),
              screen.WhereX(),
              screen.WhereY(),
              screen.Attribute()};
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      sight.cells.push_back(screen.At(column, row));
    }
  }
  return sight;
}

// The watch the program sets on its printer ports, asked as a job that holds
// the program up asks it, over a status region that shows a menu.
class PrintingNoticeTest : public ::testing::Test {
 protected:
  PrintingNoticeTest() {
    ConsoleServices().SelectRegion(ScreenRegion::kStatus);
    ConsoleServices().WriteMarkup(1, 1, MarkupStyle::kReverse, R"(\!P\!rint  \!F\!eed)");
    ConsoleServices().WriteMarkup(1, 2, MarkupStyle::kReverse, R"(what row 24 \!held\!)");
    ConsoleServices().Screen().GoToXY(7, 1);
  }

  Console& ConsoleServices() { return fixture_.program.ConsoleServices(); }
  PrinterWaitWatch& Watch() {
    EXPECT_NE(fixture_.pc.printers.waitWatch, nullptr);
    return *fixture_.pc.printers.waitWatch;
  }
  std::size_t Beeps() const { return fixture_.pc.speaker.ToneStarts(kBeepHertz).size(); }

  testing::ProgramFixture fixture_;
  testing::FakePc& pc_ = fixture_.pc;
};

TEST_F(PrintingNoticeTest, RowTwentyFourTellsOfTheJobAndIsGivenBackAfterIt) {
  const Sight before = SightOf(pc_.screen);
  const std::string menu = pc_.Row(kRow - 1);
  EXPECT_FALSE(Watch().Abandon("LPT2", kSending));
  EXPECT_EQ(testing::Trimmed(pc_.Row(kRow)), "Printing on LPT2 -- Esc abandons");
  EXPECT_EQ(pc_.RowAttributes(kRow), std::string(20, '.') + "rrr" + std::string(57, '.'));
  EXPECT_EQ(pc_.Row(kRow - 1), menu);
  const Sight shown = SightOf(pc_.screen);
  EXPECT_EQ(std::tuple(shown.column, shown.row, shown.whereX, shown.whereY, shown.attribute),
            std::tuple(before.column, before.row, before.whereX, before.whereY, before.attribute))
      << "the cursor, the window and the attribute stay as they were";
  EXPECT_EQ(Beeps(), 0U);
  EXPECT_FALSE(Watch().Abandon("LPT2", kSending)) << "asked again with nothing typed";
  EXPECT_EQ(testing::Trimmed(pc_.Row(kRow)), "Printing on LPT2 -- Esc abandons");

  Watch().JobOver();
  EXPECT_EQ(SightOf(pc_.screen), before) << "the screen is exactly as before the job";
}

// Once the scheduler has the job, Esc gives up only the waiting for word of
// it, and the row says so as soon as the wait turns into that.
TEST_F(PrintingNoticeTest, SaysWhatEscDoesOnceTheSchedulerHasTheJob) {
  const Sight before = SightOf(pc_.screen);
  EXPECT_FALSE(Watch().Abandon("LPT1", kSending));
  EXPECT_FALSE(Watch().Abandon("LPT1", JobWaitPhase::kWatching));
  EXPECT_EQ(testing::Trimmed(pc_.Row(kRow)),
            "The scheduler has the job on LPT1 -- Esc stops waiting; its end is told later");
  pc_.Type({kEscKey});
  EXPECT_TRUE(Watch().Abandon("LPT1", JobWaitPhase::kWatching));
  Watch().JobOver();
  EXPECT_EQ(SightOf(pc_.screen), before) << "the row as it was before the first notice";
}

TEST_F(PrintingNoticeTest, EscAbandonsAndEveryOtherKeyIsDroppedWithABeep) {
  struct Case {
    std::string_view what;
    std::vector<KeyStroke> keys;
    bool abandons;
    std::size_t beeps;
  };
  const Case cases[] = {
      {"letters", {Char('a'), Char('b'), Char('c')}, false, 3},
      {"a cursor key", {Extended(scan::kUp)}, false, 1},
      {"Alt with a letter", {Extended(scan::kP)}, false, 1},
      {"Enter", {kEnterKey}, false, 1},
      {"Esc", {kEscKey}, true, 0},
      {"a letter, then Esc", {Char('x'), kEscKey}, true, 1},
      {"Esc, then a letter, dropped at the job's end", {kEscKey, Char('x')}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t beepsBefore = Beeps();
    for (const KeyStroke& key : c.keys) pc_.keys.Push(key);
    EXPECT_EQ(Watch().Abandon("LPT1", kSending), c.abandons);
    Watch().JobOver();
    EXPECT_EQ(Beeps() - beepsBefore, c.beeps) << "a beep for each dropped key";
    EXPECT_EQ(pc_.keys.Remaining(), 0U) << "nothing typed was left over";
  }
}

TEST_F(PrintingNoticeTest, KeysTypedAtTheJobsLastMomentAreDroppedToo) {
  EXPECT_FALSE(Watch().Abandon("LPT1", kSending));
  pc_.Type({Char('z'), Char('z'), kEscKey, Char('y')});
  Watch().JobOver();
  EXPECT_EQ(pc_.keys.Remaining(), 0U);
  EXPECT_EQ(Beeps(), 3U) << "the Esc has no job left to abandon; the rest beep";
  EXPECT_EQ(testing::Trimmed(pc_.Row(kRow)), "what row 24 held");
}

TEST_F(PrintingNoticeTest, AJobThatWasNeverShownLeavesTypedKeysAlone) {
  const Sight before = SightOf(pc_.screen);
  pc_.Type({Char('k')});
  Watch().JobOver();
  EXPECT_EQ(pc_.keys.Remaining(), 1U);
  EXPECT_EQ(Beeps(), 0U);
  EXPECT_EQ(SightOf(pc_.screen), before);
  EXPECT_EQ(ConsoleServices().ReadKeyStroke(), Char('k'));
}

// The ports outlive the program, so the program takes its watch back at its end.
TEST(ProgramsPrintingNotice, WatchesThePortsForAsLongAsTheProgramLasts) {
  testing::FakePc pc;
  std::optional<Program> program;
  program.emplace(pc.platform());
  EXPECT_NE(pc.printers.waitWatch, nullptr);
  program.reset();
  EXPECT_EQ(pc.printers.waitWatch, nullptr);
}

// The console's read for a wait that is not for a key: what is typed, never
// a wait, so a note for the next key stays for the next read that waits; a
// scan code the character read owes comes first.
TEST(ConsoleTypedKey, TakesWhatIsTypedAndLeavesTheNoteForTheNextWait) {
  testing::FakePc pc;
  Console console{pc.platform()};
  std::vector<std::string> lastRowAtWaits;
  pc.keys.beforeKey = [&] { lastRowAtWaits.push_back(testing::Trimmed(pc.Row(kRow))); };
  pc.Type({Extended(scan::kF1), Char('x')});
  EXPECT_EQ(console.ReadChar(), 0);
  console.NoteUntilNextKey(kRow, "a note");
  EXPECT_EQ(console.TypedKey(), Extended(scan::kF1)) << "the owed scan code";
  EXPECT_EQ(console.TypedKey(), Char('x'));
  EXPECT_EQ(console.TypedKey(), std::nullopt) << "nothing typed: nothing, and no wait";
  EXPECT_EQ(testing::Trimmed(pc.Row(kRow)), "");
  pc.Type({Char('y')});
  EXPECT_EQ(console.ReadChar(), 'y');
  EXPECT_EQ(lastRowAtWaits, (std::vector<std::string>{"", "a note"}));
  EXPECT_EQ(testing::Trimmed(pc.Row(kRow)), "");
}

}  // namespace
}  // namespace formpad
