#include "terminal/terminal_speaker.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#ifdef __linux__
#include <linux/kd.h>
#endif

namespace formpad::terminal {
namespace {

// The PC's timer runs at this rate; a tone's divisor is rate / frequency.
constexpr unsigned long kTimerHertz = 1193180;

}  // namespace

std::unique_ptr<ConsoleTone> ConsoleTone::Open(int ttyFd) {
#ifdef __linux__
  int mode = 0;
  if (ioctl(ttyFd, KDGETMODE, &mode) == 0) return std::make_unique<ConsoleTone>(ttyFd);
#else
  (void)ttyFd;
#endif
  return nullptr;
}

ConsoleTone::~ConsoleTone() {
  Stop();
}

bool ConsoleTone::Start(std::uint16_t hertz) {
#ifdef __linux__
  const unsigned long divisor = hertz == 0 ? 0 : std::min(kTimerHertz / hertz, 0xFFFFUL);
  return ioctl(ttyFd_, KIOCSOUND, divisor) == 0;
#else
  (void)hertz;
  return false;
#endif
}

void ConsoleTone::Stop() {
#ifdef __linux__
  ioctl(ttyFd_, KIOCSOUND, 0UL);
#endif
}

TerminalBell::TerminalBell(std::function<void()> ring, std::function<Clock::time_point()> now)
    : ring_(std::move(ring)), now_(std::move(now)) {}

bool TerminalBell::Start(std::uint16_t) {
  Ring();
  return true;
}

void TerminalBell::Ring() {
  const Clock::time_point now = now_();
  if (!lastActivity_ || now - *lastActivity_ >= kQuietGap) ring_();
  lastActivity_ = now;
}

// Only the end of a tone counts: the speaker switched off at start-up must
// not swallow the first beep.
void TerminalBell::Stop() {
  if (lastActivity_) lastActivity_ = now_();
}

TerminalSpeaker::TerminalSpeaker(Display& display, ToneDevice& bell, ToneDevice* console)
    : display_(display), bell_(bell), console_(console) {}

void TerminalSpeaker::SoundOn(std::uint16_t hertz) {
  if (console_ != nullptr) {
    if (console_->Start(hertz)) return;
    // Not ours to use (another user's console, say): the bell from now on.
    console_ = nullptr;
  }
  bell_.Start(hertz);
}

void TerminalSpeaker::SoundOff() {
  if (console_ != nullptr) {
    console_->Stop();
  } else {
    bell_.Stop();
  }
}

void TerminalSpeaker::Wait(std::uint16_t milliseconds) {
  display_.Present();
  timespec remaining{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace formpad::terminal
