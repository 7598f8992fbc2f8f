#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/speaker.h"
#include "terminal/presenter.h"

namespace formpad::terminal {

// Something that makes a tone heard.
class ToneDevice {
 public:
  virtual ~ToneDevice() = default;
  // False when the device refuses; the speaker then falls back on the bell.
  virtual bool Start(std::uint16_t hertz) = 0;
  virtual void Stop() = 0;
};

// The Linux virtual console's own tone generator, the nearest thing to a PC
// speaker a terminal has.
class ConsoleTone final : public ToneDevice {
 public:
  // Nothing unless ttyFd is a Linux virtual console.
  static std::unique_ptr<ConsoleTone> Open(int ttyFd);

  explicit ConsoleTone(int ttyFd) : ttyFd_(ttyFd) {}
  ~ConsoleTone() override;
  ConsoleTone(const ConsoleTone&) = delete;
  ConsoleTone& operator=(const ConsoleTone&) = delete;

  bool Start(std::uint16_t hertz) override;
  void Stop() override;
  int Fd() const { return ttyFd_; }

 private:
  int ttyFd_;
};

// The terminal bell stands for any tone. A bell has no length, so tones that
// follow one another closely (a buzz of five short tones) ring it once: it
// rings only when no tone started or stopped within the last kQuietGap.
class TerminalBell final : public ToneDevice {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kQuietGap{150};

  explicit TerminalBell(std::function<void()> ring,
                        std::function<Clock::time_point()> now = &Clock::now);

  bool Start(std::uint16_t hertz) override;
  void Stop() override;
  // A ring that stands for no tone (a key refused), held to the same gap.
  void Ring();

 private:
  std::function<void()> ring_;
  std::function<Clock::time_point()> now_;
  std::optional<Clock::time_point> lastActivity_;
};

// The PC speaker on a terminal: the console's tone generator where there is
// one and it obeys, the bell otherwise. A wait shows the screen first, so the
// user sees what a tone is about, then really sleeps.
class TerminalSpeaker final : public Speaker {
 public:
  TerminalSpeaker(Display& display, ToneDevice& bell, ToneDevice* console = nullptr);

  void SoundOn(std::uint16_t hertz) override;
  void SoundOff() override;
  void Wait(std::uint16_t milliseconds) override;

 private:
  Display& display_;
  ToneDevice& bell_;
  ToneDevice* console_;
};

}  // namespace formpad::terminal
