#include "terminal/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <optional>
#include <string_view>

#include "platform/us_keyboard.h"
#include "terminal/terminfo_keys.h"

namespace formpad::terminal {

std::chrono::milliseconds EscDelay(const char* environmentValue) {
  constexpr std::chrono::milliseconds kDefault{25};
  constexpr int kLongest = 10000;
  if (environmentValue == nullptr) return kDefault;
  const std::string_view text = environmentValue;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > kLongest) {
    return kDefault;
  }
  return std::chrono::milliseconds(value);
}

TerminalInput::TerminalInput(int inputFd, Display& display, TerminalBell& bell, Signals& signals,
                             ExitChain& exitChain, bool utf8, std::chrono::milliseconds escDelay)
    : inputFd_(inputFd),
      display_(display),
      bell_(bell),
      signals_(signals),
      exitChain_(exitChain),
      decoder_(utf8, ReadTerminfoKeys()),
      escDelay_(escDelay) {}

// The screen is shown before the program waits, not before each key: keys
// that came in one read (a paste, keys typed ahead) are all handled first,
// and the screen then goes out once.
KeyStroke TerminalInput::WaitForKey() {
  bool waited = false;
  for (;;) {
    if (signals_.Arrived()) HandleSignals();
    const std::optional<KeyStroke> key = decoder_.Next();
    if (decoder_.TakeRefusedText()) bell_.Ring();
    if (key) {
      lastKeyCameAhead_ = !waited;
      if (!display_.SizeNoticeShown()) return *key;
      AnswerOnNotice(*key);
      continue;
    }
    display_.Present();
    if (inputEnded_) EndOfInput();
    const bool read = AwaitInput();
    waited = waited || waitedForInput_;
    if (!read) {
      // Keys typed before the end still count; a held ESC is one of them.
      decoder_.ExpirePending();
      inputEnded_ = true;
    }
  }
}

std::optional<KeyStroke> TerminalInput::TypedKey() {
  HandleSignalsOutsideKeyWait();
  display_.Present();
  for (;;) {
    const std::optional<KeyStroke> key = decoder_.Next();
    if (decoder_.TakeRefusedText()) bell_.Ring();
    if (key) return key;
    if (inputEnded_) return std::nullopt;
    const bool held = decoder_.HasPending();
    pollfd watched{inputFd_, POLLIN, 0};
    const int ready = poll(&watched, 1, held ? static_cast<int>(HeldWait().count()) : 0);
    if (ready < 0) return std::nullopt;  // interrupted: the next look goes on
    if (ready == 0) {
      if (!held) return std::nullopt;
      decoder_.ExpirePending();
      continue;
    }
    if (!ReadInput()) {
      decoder_.ExpirePending();
      inputEnded_ = true;
    }
  }
}

bool TerminalInput::MoreInputWaiting() {
  if (decoder_.HasPresses() || decoder_.HasPending()) return true;
  if (inputEnded_) return false;
  pollfd watched{inputFd_, POLLIN, 0};
  return poll(&watched, 1, 0) > 0;
}

// The form may hold typed data, so leaving from the notice takes the same
// question and the same y or Y as the editor's Quit; any other answer goes
// back to the notice. Every other key is dropped with the bell.
void TerminalInput::AnswerOnNotice(KeyStroke key) {
  if (display_.QuitAskedOnNotice()) {
    if (key.character == 'y' || key.character == 'Y') exitChain_.EndProgram(kConfirmedQuitExitCode);
    display_.AskQuitOnNotice(false);
    return;
  }
  const bool esc = key.scanCode == scan::kEsc;
  const bool altQ = key.character == 0 && key.scanCode == scan::kQ;
  if (esc || altQ) {
    display_.AskQuitOnNotice(true);
    return;
  }
  bell_.Ring();
}

void TerminalInput::HandleSignals() {
  const ArrivedSignals arrived = signals_.Take();
  if (arrived.endSignal != 0) exitChain_.EndProgram(128 + arrived.endSignal);
  ShowAfter(arrived);
}

// An end signal that is pending is left in place, where the printer's wait
// sees it and stops. One that comes in between the look and the taking is
// raised again, for the same reason and for the key wait that ends the
// program.
void TerminalInput::HandleSignalsOutsideKeyWait() {
  if (!signals_.Arrived() || signals_.PendingEndSignal() != 0) return;
  const ArrivedSignals arrived = signals_.Take();
  if (arrived.endSignal != 0) raise(arrived.endSignal);
  ShowAfter(arrived);
}

// A continue redraws everything at the window's size as it is now, so a resize
// that came with it needs nothing more.
void TerminalInput::ShowAfter(const ArrivedSignals& arrived) {
  if (arrived.continued) {
    display_.Continued();
  } else if (arrived.resized) {
    display_.Resized();
  }
}

std::chrono::milliseconds TerminalInput::HeldWait() const {
  return decoder_.HoldsReply() ? std::max(escDelay_, kReplyWait) : escDelay_;
}

// The held bytes' wait is counted from when they came, not from this poll,
// so signals that keep waking it cannot keep an Esc from being Esc.
int TerminalInput::HeldTimeout() {
  if (!decoder_.HasPending()) {
    heldSince_.reset();
    return -1;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!heldSince_) heldSince_ = now;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*heldSince_ + HeldWait() - now).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// Bytes already there when the poll starts end it at once; a key typed by
// hand comes later than this after the wait began.
constexpr std::chrono::microseconds kAheadWindow{1000};

bool TerminalInput::AwaitInput() {
  std::array<pollfd, 2> watched = {{{inputFd_, POLLIN, 0}, {signals_.WakeFd(), POLLIN, 0}}};
  const auto start = std::chrono::steady_clock::now();
  const int ready = poll(watched.data(), watched.size(), HeldTimeout());
  waitedForInput_ = std::chrono::steady_clock::now() - start > kAheadWindow;
  if (ready < 0) return errno == EINTR || errno == EAGAIN;
  if (ready == 0) {
    decoder_.ExpirePending();
    heldSince_.reset();
    return true;
  }
  // A byte can reach the pipe after the Take() that saw its signal; left
  // there it would keep every later poll from waiting.
  if (watched[1].revents != 0) HandleSignals();
  // A hang-up or an error shows in revents without POLLIN; the read tells which.
  if (watched[0].revents != 0) return ReadInput();
  return true;
}

bool TerminalInput::ReadInput() {
  std::array<char, 256> bytes{};
  const ssize_t count = read(inputFd_, bytes.data(), bytes.size());
  if (count > 0) {
    decoder_.Feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)));
    heldSince_.reset();  // new bytes: what they leave held waits from now
    return true;
  }
  // 0 is the end of input; EIO and ENXIO mean the terminal went away. Only
  // an interruption is worth another try, anything else would spin.
  return count < 0 && (errno == EINTR || errno == EAGAIN);
}

void TerminalInput::EndOfInput() {
  exitChain_.EndProgram(kEndOfInputExitCode);
}

}  // namespace formpad::terminal
