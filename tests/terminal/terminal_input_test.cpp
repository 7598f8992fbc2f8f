#include "terminal/terminal_input.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "command_line.h"

namespace formpad::terminal {
namespace {

using std::chrono::milliseconds;

struct RecordingDisplay : Display {
  void Present() override { ++presents; }
  void Resized() override {
    ++resizes;
    noticeShown = noticeAfterResize;
  }
  void Continued() override { ++continues; }
  bool SizeNoticeShown() const override { return noticeShown; }
  void AskQuitOnNotice(bool asked) override {
    quitAsked = asked;
    if (!asked) return;
    ++questions;
    if (onAsk) onAsk();
  }
  bool QuitAskedOnNotice() const override { return noticeShown && quitAsked; }
  int presents = 0;
  int resizes = 0;
  int continues = 0;
  bool noticeShown = false;
  bool noticeAfterResize = false;
  bool quitAsked = false;
  int questions = 0;
  std::function<void()> onAsk;
};

std::array<int, 2> MakePipe() {
  std::array<int, 2> fds{-1, -1};
  EXPECT_EQ(pipe(fds.data()), 0);
  return fds;
}

// Input from a pipe: the same reads and polls as a terminal, and closing the
// writing end is the terminal going away.
class TerminalInputTest : public ::testing::Test {
 protected:
  TerminalInputTest() {
    exitChain_.Install([this] { ++handlersRun_; });
  }
  ~TerminalInputTest() override {
    close(fds_[0]);
    CloseInput();
  }

  void Type(std::string_view bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseInput() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  ProgramEnded WaitExpectingEnd() {
    try {
      input_.WaitForKey();
    } catch (const ProgramEnded& ended) {
      return ended;
    }
    ADD_FAILURE() << "the program did not end";
    return {};
  }

  std::array<int, 2> fds_ = MakePipe();
  RecordingDisplay display_;
  // The clock stands still, so every ring but the first falls in the quiet gap.
  std::function<void()> onRing_;
  int rings_ = 0;
  TerminalBell bell_{[this] {
                       ++rings_;
                       if (onRing_) onRing_();
                     },
                     [] { return TerminalBell::Clock::time_point{}; }};
  Signals signals_;
  ExitChain exitChain_;
  int handlersRun_ = 0;
  TerminalInput input_{fds_[0], display_, bell_, signals_, exitChain_, true, milliseconds(25)};
};

// The screen goes out before the program waits, once for the keys of one
// read: a paste is drawn once per chunk, not once per key.
TEST_F(TerminalInputTest, ShowsTheScreenBeforeEveryWaitOnceForTheKeysOfARead) {
  Type("ab");
  input_.WaitForKey();
  input_.WaitForKey();
  EXPECT_EQ(display_.presents, 1) << "b came in the read that brought a";
  Type("c");
  input_.WaitForKey();
  EXPECT_EQ(display_.presents, 2);
}

TEST_F(TerminalInputTest, KeysTypedBeforeTheEndCountThenTheProgramEnds) {
  Type("a\x1b");
  CloseInput();
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{'a', scan::kA}));
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{27, scan::kEsc}));
  const ProgramEnded ended = WaitExpectingEnd();
  EXPECT_EQ(ended.exitCode, TerminalInput::kEndOfInputExitCode);
  EXPECT_FALSE(ended.runtimeError);
  EXPECT_EQ(handlersRun_, 1);
}

TEST_F(TerminalInputTest, LoneEscIsEscOnceTheDelayRunsOut) {
  Type("\x1b");
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{27, scan::kEsc}));
  Type("x");
  EXPECT_EQ(input_.WaitForKey().character, 'x');
}

// A terminal's answer cut in two by a slow link is waited for past the Esc
// delay, so its tail never comes out as keys; a key typed after Alt-P is
// Alt-P and that key, at the Esc delay as before.
TEST_F(TerminalInputTest, AReplyCutByAPauseIsDroppedWhole) {
  std::thread tail([this] {
    std::this_thread::sleep_for(milliseconds(120));
    Type("tmux 3.3a\x1b\\x");
  });
  Type("\x1bP>|");
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{'x', scan::kX}));
  tail.join();
  Type("\x1bP");
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{0, scan::kP}));
}

TEST_F(TerminalInputTest, SequenceArrivingWholeIsOneKey) {
  Type("\x1b[A");
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{0, scan::kUp}));
}

// Unread bytes, bytes held for a sequence, and keys decoded but not taken
// all count as input waiting; a key typed alone leaves nothing behind it.
TEST_F(TerminalInputTest, MoreInputWaitsWhileBytesOrKeysAreUntaken) {
  EXPECT_FALSE(input_.MoreInputWaiting());
  Type("ab\x1b[");
  EXPECT_TRUE(input_.MoreInputWaiting()) << "bytes not yet read";
  EXPECT_EQ(input_.WaitForKey().character, 'a');
  EXPECT_TRUE(input_.MoreInputWaiting()) << "a key decoded and not yet taken";
  EXPECT_EQ(input_.WaitForKey().character, 'b');
  EXPECT_TRUE(input_.MoreInputWaiting()) << "bytes held for a sequence";
  Type("A");
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{0, scan::kUp}));
  EXPECT_FALSE(input_.MoreInputWaiting());
  CloseInput();
  EXPECT_TRUE(input_.MoreInputWaiting()) << "the end of input is there to be read";
}

TEST_F(TerminalInputTest, TerminateAndHangUpEndTheProgramThroughTheExitHandlers) {
  for (const int signalNumber : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    ExitChain chain;
    int handlersRun = 0;
    chain.Install([&handlersRun] { ++handlersRun; });
    TerminalInput input(fds_[0], display_, bell_, signals_, chain, true, milliseconds(25));
    raise(signalNumber);
    try {
      input.WaitForKey();
      ADD_FAILURE() << "the program did not end";
    } catch (const ProgramEnded& ended) {
      EXPECT_EQ(ended.exitCode, 128 + signalNumber);
    }
    EXPECT_EQ(handlersRun, 1);
  }
}

TEST_F(TerminalInputTest, ResizeRepaintsAndTheWaitGoesOn) {
  raise(SIGWINCH);
  Type("b");
  EXPECT_EQ(input_.WaitForKey().character, 'b');
  EXPECT_EQ(display_.resizes, 1);
}

// After a stop the shell had the terminal, and the window may have changed
// size meanwhile: the display puts its modes back and takes the size itself.
TEST_F(TerminalInputTest, ContinueAfterAStopGivesTheTerminalBackAndTheWaitGoesOn) {
  raise(SIGCONT);
  Type("b");
  EXPECT_EQ(input_.WaitForKey().character, 'b');
  EXPECT_EQ(display_.continues, 1);
  EXPECT_EQ(display_.resizes, 0);
}

// A wait that is not for a key looks at what was typed and never waits for
// more; the input's end is left to the key wait, which ends the program.
TEST_F(TerminalInputTest, TypedKeyHandsOutOnlyWhatIsAlreadyThere) {
  EXPECT_EQ(input_.TypedKey(), std::nullopt);
  EXPECT_GE(display_.presents, 1) << "the screen is shown first";
  Type("a\033");
  EXPECT_EQ(input_.TypedKey(), (KeyStroke{'a', scan::kA}));
  EXPECT_EQ(input_.TypedKey(), (KeyStroke{27, scan::kEsc})) << "once the Esc delay ran out";
  EXPECT_EQ(input_.TypedKey(), std::nullopt);
  CloseInput();
  EXPECT_EQ(input_.TypedKey(), std::nullopt);
  EXPECT_EQ(handlersRun_, 0);
  EXPECT_EQ(WaitExpectingEnd().exitCode, TerminalInput::kEndOfInputExitCode);
}

// The display follows a resize or a continue during a print job's wait; the
// end of the program waits for the key wait after it, and stays pending
// meanwhile, so the printer's wait sees it and stops.
TEST_F(TerminalInputTest, SignalsDuringTypedKeyRepaintButEndNothingYet) {
  raise(SIGWINCH);
  EXPECT_EQ(input_.TypedKey(), std::nullopt);
  EXPECT_EQ(display_.resizes, 1);
  raise(SIGCONT);
  EXPECT_EQ(input_.TypedKey(), std::nullopt);
  EXPECT_EQ(display_.continues, 1);
  raise(SIGTERM);
  Type("k");
  EXPECT_EQ(input_.TypedKey(), (KeyStroke{'k', scan::kK})) << "keys still come";
  EXPECT_EQ(input_.TypedKey(), std::nullopt);
  EXPECT_EQ(signals_.PendingEndSignal(), SIGTERM);
  EXPECT_EQ(handlersRun_, 0);
  EXPECT_EQ(WaitExpectingEnd().exitCode, 128 + SIGTERM);
  EXPECT_EQ(handlersRun_, 1);
}

TEST_F(TerminalInputTest, SignalsArrivingBetweenKeysOfOneReadAreActedOnBeforeTheNextKey) {
  Type("abc");
  EXPECT_EQ(input_.WaitForKey().character, 'a');
  raise(SIGWINCH);
  EXPECT_EQ(input_.WaitForKey().character, 'b');
  EXPECT_EQ(display_.resizes, 1);
  raise(SIGTERM);
  EXPECT_EQ(WaitExpectingEnd().exitCode, 128 + SIGTERM) << "the end comes before 'c'";
}

TEST_F(TerminalInputTest, ATakenSignalLeavesTheWakePipeEmpty) {
  raise(SIGWINCH);
  raise(SIGWINCH);
  EXPECT_TRUE(signals_.Arrived());
  Type("d");
  EXPECT_EQ(input_.WaitForKey().character, 'd');
  EXPECT_FALSE(signals_.Arrived());
  pollfd wake{signals_.WakeFd(), POLLIN, 0};
  EXPECT_EQ(poll(&wake, 1, 0), 0) << "a byte left behind would wake every later wait at once";
}

TEST_F(TerminalInputTest, InterruptQuitAndStopSignalsLeaveTheProgramRunning) {
  raise(SIGINT);
  raise(SIGQUIT);
  raise(SIGTSTP);
  raise(SIGPIPE);
  Type("c");
  EXPECT_EQ(input_.WaitForKey().character, 'c');
}

TEST_F(TerminalInputTest, KeysTypedWhileTheSizeNoticeShowsAreDroppedWithTheBell) {
  display_.noticeShown = true;
  Type("ZZZ\x1b[A");
  CloseInput();
  EXPECT_EQ(WaitExpectingEnd().exitCode, TerminalInput::kEndOfInputExitCode)
      << "no key reached the program";
  EXPECT_EQ(rings_, 1) << "one ring for a burst of keys, as for a burst of tones";
}

// The Esc delay runs from the ESC, however often resizes wake the wait: a
// storm of them, each one repainted, does not hold Esc up until it ends.
TEST_F(TerminalInputTest, AStormOfResizesDoesNotHoldUpEsc) {
  std::atomic<bool> stormOver{false};
  std::thread storm([&stormOver] {
    // A storm of some 300 ms, many times the Esc delay.
    for (int resize = 0; resize < 100; ++resize) {
      raise(SIGWINCH);
      std::this_thread::sleep_for(milliseconds(3));
    }
    stormOver = true;
  });
  Type("\x1b");
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{27, scan::kEsc}));
  EXPECT_FALSE(stormOver) << "Esc came only once the resizes stopped";
  EXPECT_GT(display_.resizes, 0);
  storm.join();
}

// Text no PC key gives (€, an emoji, ↓ drawn at Ctrl-Y's code) is refused
// with the bell, once for a run of it, and the keys around it still come.
TEST_F(TerminalInputTest, TextNoKeyGivesIsRefusedWithTheBell) {
  Type(
      "a\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x86\x93"
      "b");
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{'a', scan::kA}));
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{'b', scan::kB}));
  EXPECT_EQ(rings_, 1);
  Type("\xc3\xa9");
  EXPECT_EQ(input_.WaitForKey().character, 0x82) << "é is on the code page: a key, no bell";
  EXPECT_EQ(rings_, 1);
}

TEST_F(TerminalInputTest, AKeyDroppedUnderTheNoticeStaysDroppedWhenTheScreenComesBack) {
  // The window grows back as the first key is refused.
  display_.noticeShown = true;
  onRing_ = [] { raise(SIGWINCH); };
  Type("XY");
  EXPECT_EQ(input_.WaitForKey(), (KeyStroke{'Y', scan::kY}));
  EXPECT_EQ(display_.resizes, 1);
  EXPECT_EQ(rings_, 1);
}

// Under the notice only a y or Y to the quit question acts; everything else
// keeps the program running, on the notice, with nothing typed into the form.
// The answer is typed once the question shows, as a person would.
TEST_F(TerminalInputTest, TheQuitQuestionOnTheNoticeEndsTheProgramOnlyOnYes) {
  struct Case {
    std::string_view name;
    std::string_view opener;
    std::string_view answer;  // typed when the question is asked; then the input ends
    int exitCode;
    int rings;
  };
  constexpr int kGoesOn = TerminalInput::kEndOfInputExitCode;
  constexpr int kQuit = TerminalInput::kConfirmedQuitExitCode;
  const Case cases[] = {
      {"Esc, y", "\x1b", "y", kQuit, 0},
      {"Esc, Y", "\x1b", "Y", kQuit, 0},
      {"Alt-q, y", "\x1bq", "y", kQuit, 0},
      {"Alt-Shift-Q, y", "\x1bQ", "y", kQuit, 0},
      {"Esc, n", "\x1b", "n", kGoesOn, 0},
      {"Esc, Enter", "\x1b", "\r", kGoesOn, 0},
      {"Esc, Up", "\x1b", "\x1b[A", kGoesOn, 0},
      {"Esc, Alt-y", "\x1b", "\x1by", kGoesOn, 0},
      {"q alone asks nothing", "q", "", kGoesOn, 1},
  };
  for (const Case& c : cases) {
    RecordingDisplay display;
    display.noticeShown = true;
    int rings = 0;
    TerminalBell bell([&rings] { ++rings; }, [] { return TerminalBell::Clock::time_point{}; });
    ExitChain exitChain;
    std::array<int, 2> fds = MakePipe();
    const auto type = [&fds](std::string_view bytes) {
      ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    display.onAsk = [&] {
      type(c.answer);
      close(fds[1]);
    };
    TerminalInput input(fds[0], display, bell, signals_, exitChain, true, milliseconds(5));
    type(c.opener);
    if (c.answer.empty()) close(fds[1]);
    int exitCode = -1;
    try {
      input.WaitForKey();
    } catch (const ProgramEnded& ended) {
      exitCode = ended.exitCode;
    }
    close(fds[0]);
    EXPECT_EQ(exitCode, c.exitCode) << c.name;
    EXPECT_EQ(display.questions, c.answer.empty() ? 0 : 1) << c.name;
    EXPECT_FALSE(display.quitAsked && exitCode == kGoesOn) << c.name << ": a no leaves it asked";
    EXPECT_EQ(rings, c.rings) << c.name;
  }
}

TEST(EscDelayTest, TakesTheUsersMillisecondsWhenTheyMakeSense) {
  struct Case {
    const char* value;
    int expected;
  };
  for (const Case& c :
       {Case{nullptr, 25}, Case{"", 25}, Case{"100", 100}, Case{"0", 0}, Case{"10000", 10000},
        Case{"10001", 25}, Case{"-5", 25}, Case{"12ms", 25}, Case{"abc", 25}}) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    EXPECT_EQ(EscDelay(c.value), milliseconds(c.expected));
  }
}

// --help tells the user the delay they get when ESCDELAY is unset.
TEST(EscDelayTest, HelpStatesTheDefaultTheInputKeeps) {
  const std::string usage = ReadCommandLine({"--help"}).standardOutput;
  const std::string stated = "(" + std::to_string(EscDelay(nullptr).count()) + " unless set)";
  const std::size_t entry = usage.find("ESCDELAY");
  ASSERT_NE(entry, std::string::npos) << usage;
  EXPECT_NE(usage.find(stated, entry), std::string::npos) << usage;
}

}  // namespace
}  // namespace formpad::terminal
