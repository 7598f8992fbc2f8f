/*
 * Tests a notice that takes over row 24 of the text screen while a print job runs, watches the
 * keyboard for Esc and puts the row back afterwards. Each test types bytes into a pipe or raises
 * real signals, then calls Abandon the way a running job would ask whether to stop, and JobOver to
 * finish. The results are read from the screen cells, from counts of bell rings and display calls,
 * and from what the next WaitForKey returns.
 */
#include "terminal/printing_notice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <string>
#include <string_view>

namespace formpad::terminal {
namespace {

struct CountingDisplay : Display {
  void Present() override { ++presents; }
  void Resized() override { ++resizes; }
  void Continued() override { ++continues; }
  bool SizeNoticeShown() const override { return false; }
  void AskQuitOnNotice(bool /*asked*/) override {}
  bool QuitAskedOnNotice() const override { return false; }
  int presents = 0;
  int resizes = 0;
  int continues = 0;
};

// Columns count from 1. Trailing blanks are cut; for an all-blank row find_last_not_of gives npos,
// npos + 1 wraps to 0, and the result is empty.
std::string RowText(const TextScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    text += static_cast<char>(screen.At(column, row).character);
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// One character per cell: 'r' for reverse video (70h), '.' for the plain 07h.
std::string RowLooks(const TextScreen& screen, int row, int columns) {
  std::string looks;
  for (int column = 1; column <= columns; ++column) {
    const std::uint8_t attribute = screen.At(column, row).attribute;
    // An attribute other than these two becomes '?', so it fails the comparison instead of passing
    // as plain.
    looks += attribute == 0x70 ? 'r' : attribute == 0x07 ? '.' : '?';
  }
  return looks;
}

std::array<int, 2> MakePipe() {
  std::array<int, 2> fds{-1, -1};
  EXPECT_EQ(pipe(fds.data()), 0);
  return fds;
}

// Input from a pipe, as in the key wait's tests; the bell's clock moves a
// second at every look, so every dropped key rings.
class PrintingNoticeTest : public ::testing::Test {
 protected:
  PrintingNoticeTest() {
    // Row 24 gets known text through a window of that one row; the full-screen window is then set
    // again before a test starts.
    screen_.SetWindow(1, 24, 80, 24);
    screen_.Write("what row 24 held");
    screen_.SetWindow(1, 1, 80, 25);
  }
  ~PrintingNoticeTest() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Members are built in this order: input_ needs the pipe, display, bell, signals and exit chain
  // before it, and notice_ needs input_.
  std::array<int, 2> fds_ = MakePipe();
  TextScreen screen_;
  CountingDisplay display_;
  int rings_ = 0;
  TerminalBell::Clock::time_point now_{};
  TerminalBell bell_{[this] { ++rings_; }, [this] { return now_ += std::chrono::seconds(1); }};
  Signals signals_;
  ExitChain exitChain_;
  TerminalInput input_{
      fds_[0], display_, bell_, signals_, exitChain_, true, std::chrono::milliseconds(25)};
  PrintingNotice notice_{screen_, input_, bell_};
};

TEST_F(PrintingNoticeTest, RowTwentyFourTellsOfTheJobAndIsGivenBackAfterIt) {
  // Whole cells are kept, so the check after JobOver covers attributes as well as characters.
  const std::array<Cell, TextScreen::kColumns> before = [this] {
    std::array<Cell, TextScreen::kColumns> cells{};
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      cells[static_cast<std::size_t>(column - 1)] = screen_.At(column, 24);
    }
    return cells;
  }();
  EXPECT_FALSE(notice_.Abandon("LPT2"));
  EXPECT_EQ(RowText(screen_, 24), "Printing on LPT2 -- Esc abandons");
  // "Printing on LPT2 -- " is 20 plain cells, "Esc" the 3 reversed ones, and " abandons" with 4
  // blanks after it the last 13.
  EXPECT_EQ(RowLooks(screen_, 24, 36), std::string(20, '.') + "rrr" + std::string(13, '.'));
  EXPECT_GE(display_.presents, 1) << "shown at once, not at the next key wait";
  EXPECT_EQ(rings_, 0);
  EXPECT_FALSE(notice_.Abandon("LPT2")) << "asked again with nothing typed";

  notice_.JobOver();
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    EXPECT_EQ(screen_.At(column, 24), before[static_cast<std::size_t>(column - 1)]) << column;
  }
}

TEST_F(PrintingNoticeTest, EscAbandonsAndEveryOtherKeyIsDroppedWithTheBell) {
  struct Case {
    std::string_view what;
    std::string_view bytes;
    bool abandons;
  };
  // The cursor key and the Alt letter also begin with the Esc byte, yet must not abandon the job.
  for (const Case& c : {Case{"letters", "abc", false}, Case{"a cursor key", "\033[A", false},
                        Case{"Alt with a letter", "\033p", false}, Case{"Enter", "\r", false},
                        Case{"Esc", "\033", true}, Case{"a letter, then Esc", "x\033", true}}) {
    SCOPED_TRACE(c.what);
    const int ringsBefore = rings_;
    Type(c.bytes);
    EXPECT_EQ(notice_.Abandon("LPT1"), c.abandons);
    // The label decides the expectation: only the lone Esc stays silent, while "x" before Esc
    // rings and the job is still abandoned.
    EXPECT_EQ(rings_ > ringsBefore, c.what != "Esc");
    notice_.JobOver();
  }
  Type("q");
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{'q', scan::kQ})) << "nothing typed was left over";
}

TEST_F(PrintingNoticeTest, KeysTypedAtTheJobsLastMomentAreDroppedToo) {
  EXPECT_FALSE(notice_.Abandon("LPT1"));
  // These keys arrive after the last Abandon, so only JobOver can drop them before "q" is typed.
  Type("zz");
  notice_.JobOver();
  Type("q");
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{'q', scan::kQ}));
  EXPECT_GE(rings_, 1);
}

TEST_F(PrintingNoticeTest, AJobThatWasNeverShownLeavesTypedKeysAlone) {
  Type("k");
  notice_.JobOver();
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{'k', scan::kK}));
  EXPECT_EQ(rings_, 0);
}

// The display follows a resize or a continue during the job; the end of the
// program waits for the key wait after it, and stays pending meanwhile, so
// the printer's wait sees it and stops.
TEST_F(PrintingNoticeTest, SignalsDuringTheJobRepaintButEndNothingYet) {
  // raise returns only after a handler has run in this thread, so the next Abandon already finds
  // the signal noted.
  raise(SIGWINCH);
  EXPECT_FALSE(notice_.Abandon("LPT1"));
  EXPECT_EQ(display_.resizes, 1);
  raise(SIGCONT);
  EXPECT_FALSE(notice_.Abandon("LPT1"));
  EXPECT_EQ(display_.continues, 1);
  raise(SIGTERM);
  EXPECT_FALSE(notice_.Abandon("LPT1"));
  EXPECT_EQ(signals_.PendingEndSignal(), SIGTERM);
  notice_.JobOver();
  EXPECT_EQ(signals_.PendingEndSignal(), SIGTERM);
  try {
    // With SIGTERM as 15 the exit code is 128 + 15 = 143.
    input_.WaitForKey();
    ADD_FAILURE() << "the program did not end";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exitCode, 128 + SIGTERM);
  }
}

}  // namespace
}  // namespace formpad::terminal
