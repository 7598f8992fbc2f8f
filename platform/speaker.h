#pragma once

#include <cstdint>

namespace formpad {

// The PC speaker and the millisecond wait the tones are timed with. Tests
// replace both with a recorder on a clock of their own.
class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void SoundOn(std::uint16_t hertz) = 0;
  virtual void SoundOff() = 0;
  virtual void Wait(std::uint16_t milliseconds) = 0;
};

}  // namespace formpad
