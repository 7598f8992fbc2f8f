#pragma once

#include <chrono>
#include <optional>

#include "platform/exit_chain.h"
#include "platform/keyboard.h"
#include "terminal/key_decoder.h"
#include "terminal/presenter.h"
#include "terminal/signals.h"
#include "terminal/terminal_speaker.h"

namespace formpad::terminal {

// How long a lone ESC waits for the rest of a key's sequence: the user's
// ESCDELAY (milliseconds, as ncurses reads it) when it is a number up to ten
// seconds, otherwise 25 ms, short enough not to be noticed, long enough for
// a sequence to arrive whole even over ssh.
std::chrono::milliseconds EscDelay(const char* environmentValue);

// Keys from the terminal's input bytes. Every wait first shows the current
// screen. A terminal that delivers no more input (end of file, or gone:
// EIO, ENXIO) ends the program with exit code 1; SIGTERM and SIGHUP end it
// with 128 plus the signal's number; both through the exit handlers. A
// resize repaints and the wait goes on, and so does a continue after a stop,
// which puts the terminal's modes back first. While the display shows its
// size notice in place of the screen, every key is dropped with the bell: the
// user cannot see what it would do. Only Esc and Alt-Q act there: they ask
// the quit question on the notice, and y or Y ends the program as a
// confirmed Quit does.
class TerminalInput final : public KeySource {
 public:
  static constexpr int kEndOfInputExitCode = 1;
  static constexpr int kConfirmedQuitExitCode = 0;

  TerminalInput(int inputFd, Display& display, TerminalBell& bell, Signals& signals,
                ExitChain& exitChain, bool utf8, std::chrono::milliseconds escDelay);

  KeyStroke WaitForKey() override;

  // Shows the current screen and hands out a key already typed, or nothing,
  // without waiting for one to come but for a lone ESC, which is given the
  // Esc delay to grow into a key's sequence. A resize or a continue is acted
  // on as in the key wait; the end of the program, and of the input, is left
  // to the next key wait: the wait under way (a print job's) must run to its
  // end, which ends its job.
  std::optional<KeyStroke> TypedKey() override;

  // Bytes or keys are held, or the terminal has bytes not yet read.
  bool MoreInputWaiting() override;
  bool LastKeyCameAhead() const override { return lastKeyCameAhead_; }

 private:
  void AnswerOnNotice(KeyStroke key);
  void HandleSignals();
  void HandleSignalsOutsideKeyWait();
  void ShowAfter(const ArrivedSignals& arrived);
  // Waits for input, a signal or the Esc delay's end; false when the input ended.
  bool AwaitInput();
  bool ReadInput();
  [[noreturn]] void EndOfInput();
  // How long held bytes wait for the rest: the Esc delay, or kReplyWait at
  // least for a terminal's answer that is still arriving.
  std::chrono::milliseconds HeldWait() const;
  // The poll's time-out for what the decoder holds: what is left of its wait, or -1.
  int HeldTimeout();

  int inputFd_;
  Display& display_;
  TerminalBell& bell_;
  Signals& signals_;
  ExitChain& exitChain_;
  KeyDecoder decoder_;
  std::chrono::milliseconds escDelay_;
  bool inputEnded_ = false;
  // When the bytes the decoder holds last grew: the Esc delay runs from
  // then, however often a signal (a storm of resizes) wakes the wait.
  std::optional<std::chrono::steady_clock::time_point> heldSince_;
  // The last key came with no wait for input: it was there already.
  bool lastKeyCameAhead_ = false;
  bool waitedForInput_ = false;  // the last poll slept, for a key to come
};

}  // namespace formpad::terminal
