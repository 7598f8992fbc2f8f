#include "terminal/signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <utility>

namespace formpad::terminal {
namespace {

struct sigaction Disposition(int signalNumber) {
  struct sigaction current {};
  sigaction(signalNumber, nullptr, &current);
  return current;
}

// Raising SIGTSTP proves nothing where the kernel discards a stop anyway (a
// process group with no terminal to stop for), so the handler itself is
// looked at: caught, by the handler that drops what it catches, and given back
// when the signal handling goes.
TEST(SignalsTest, KeyboardSignalsAreCaughtAndDroppedThenGivenBack) {
  const int kDropped[] = {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE};
  {
    const Signals signals;
    const auto dropping = Disposition(SIGINT).sa_handler;
    for (const int signalNumber : kDropped) {
      SCOPED_TRACE(strsignal(signalNumber));
      const struct sigaction caught = Disposition(signalNumber);
      // Caught rather than ignored: a printer command gets its default back at exec.
      EXPECT_NE(caught.sa_handler, SIG_DFL);
      EXPECT_NE(caught.sa_handler, SIG_IGN);
      EXPECT_EQ(caught.sa_handler, dropping) << "every one of them is dropped alike";
      EXPECT_NE(caught.sa_handler, Disposition(SIGTERM).sa_handler)
          << "not acted on like an end signal";
    }
  }
  for (const int signalNumber : kDropped) {
    SCOPED_TRACE(strsignal(signalNumber));
    EXPECT_EQ(Disposition(signalNumber).sa_handler, SIG_DFL);
  }
}

TEST(SignalsTest, ContinueIsTakenFromThePipeAndEndsNothing) {
  Signals signals;
  raise(SIGCONT);
  EXPECT_TRUE(signals.Arrived());
  EXPECT_EQ(signals.PendingEndSignal(), 0);
  const ArrivedSignals arrived = signals.Take();
  EXPECT_TRUE(arrived.continued);
  EXPECT_FALSE(arrived.resized);
  EXPECT_EQ(arrived.endSignal, 0);
  EXPECT_FALSE(signals.Arrived());
}

// An end signal must cut a blocked wait or write short (EINTR), so that the
// program acts on it at once: no SA_RESTART for them.
TEST(SignalsTest, EndSignalsInterruptWhatTheyCome) {
  const Signals signals;
  for (const int signalNumber : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const struct sigaction caught = Disposition(signalNumber);
    EXPECT_NE(caught.sa_handler, SIG_DFL);
    EXPECT_EQ(caught.sa_flags & SA_RESTART, 0);
  }
}

// Of two end signals the first decides: the program ends with its code.
TEST(SignalsTest, TheFirstEndSignalWins) {
  for (const auto& [first, second] : {std::pair{SIGHUP, SIGTERM}, std::pair{SIGTERM, SIGHUP}}) {
    SCOPED_TRACE(strsignal(first));
    Signals signals;
    raise(first);
    raise(second);
    EXPECT_EQ(signals.PendingEndSignal(), first);
    EXPECT_EQ(signals.Take().endSignal, first);
  }
}

}  // namespace
}  // namespace formpad::terminal
