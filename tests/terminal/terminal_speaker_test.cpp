/*
 * Checks when the bell rings and which device the speaker sounds, with fakes that count calls
 * instead of making noise. The bell tests move now_ by hand and count rings_, so their timing is
 * exact. The speaker tests pass one FakeConsole as the bell and another as the console, then
 * compare which of them was started.
 */
#include "terminal/terminal_speaker.h"

#include <gtest/gtest.h>

namespace formpad::terminal {
namespace {

using std::chrono::milliseconds;

struct RecordingDisplay : Display {
  void Present() override { ++presents; }
  void Resized() override {}
  void Continued() override {}
  bool SizeNoticeShown() const override { return false; }
  void AskQuitOnNotice(bool /*asked*/) override {}
  bool QuitAskedOnNotice() const override { return false; }
  int presents = 0;
};

struct FakeConsole : ToneDevice {
  bool Start(std::uint16_t hertz) override {
    ++starts;
    // A refused tone leaves sounding at 0 but still counts in starts, so a refusal differs from
    // never being asked.
    sounding = obeys ? hertz : 0;
    return obeys;
  }
  void Stop() override { sounding = 0; }
  bool obeys = true;
  int starts = 0;
  std::uint16_t sounding = 0;
};

class TerminalBellTest : public ::testing::Test {
 protected:
  // A tone of the given length starting `gap` after the previous one ended.
  void Tone(milliseconds gap, milliseconds length) {
    now_ += gap;
    bell_.Start(440);
    now_ += length;
    bell_.Stop();
  }

  // Declared before bell_, whose callbacks use both through this, so they are initialised first.
  TerminalBell::Clock::time_point now_{};
  int rings_ = 0;
  TerminalBell bell_{[this] { ++rings_; }, [this] { return now_; }};
};

TEST_F(TerminalBellTest, ABuzzOfShortTonesRingsOnce) {
  for (int i = 0; i < 5; ++i) Tone(milliseconds(0), milliseconds(80));
  EXPECT_EQ(rings_, 1);
}

TEST_F(TerminalBellTest, TonesApartRingEach) {
  Tone(milliseconds(0), milliseconds(50));
  Tone(milliseconds(100), milliseconds(50));
  EXPECT_EQ(rings_, 1);
  // Starting exactly kQuietGap after the last tone ended is enough to ring; the 100 ms before the
  // second tone was not.
  Tone(TerminalBell::kQuietGap, milliseconds(50));
  EXPECT_EQ(rings_, 2);
}

// A refused key rings like a tone: not on top of a tone just heard, and a
// held key rings once, not at its repeat rate.
TEST_F(TerminalBellTest, ARingKeepsTheSameQuietGapAsTones) {
  Tone(milliseconds(0), milliseconds(50));
  now_ += milliseconds(100);
  bell_.Ring();
  EXPECT_EQ(rings_, 1);
  for (int i = 0; i < 10; ++i) {
    now_ += milliseconds(30);
    bell_.Ring();
  }
  EXPECT_EQ(rings_, 1);
  // Counted from the last of the ten refused rings, 300 ms after the first.
  now_ += TerminalBell::kQuietGap;
  bell_.Ring();
  EXPECT_EQ(rings_, 2);
}

TEST_F(TerminalBellTest, SwitchingOffAtStartDoesNotSwallowTheFirstBeep) {
  // A Stop with no tone before it must not open a quiet gap, or the tone 10 ms later would be
  // lost.
  bell_.Stop();
  Tone(milliseconds(10), milliseconds(5));
  EXPECT_EQ(rings_, 1);
}

class TerminalSpeakerTest : public ::testing::Test {
 protected:
  RecordingDisplay display_;
  FakeConsole bell_;
  FakeConsole console_;
  TerminalSpeaker speaker_{display_, bell_, &console_};
};

TEST_F(TerminalSpeakerTest, AConsoleThatObeysSoundsTheToneAndTheBellStaysQuiet) {
  speaker_.SoundOn(880);
  EXPECT_EQ(console_.sounding, 880);
  EXPECT_EQ(bell_.starts, 0);
  speaker_.SoundOff();
  EXPECT_EQ(console_.sounding, 0);
}

TEST_F(TerminalSpeakerTest, AConsoleThatRefusesHandsEveryToneToTheBell) {
  console_.obeys = false;
  speaker_.SoundOn(880);
  speaker_.SoundOff();
  speaker_.SoundOn(440);
  EXPECT_EQ(bell_.starts, 2);
  // The refusal is remembered: the second tone goes straight to the bell.
  EXPECT_EQ(console_.starts, 1);
}

TEST_F(TerminalSpeakerTest, AWaitShowsTheScreenFirst) {
  speaker_.Wait(0);
  EXPECT_EQ(display_.presents, 1);
}

}  // namespace
}  // namespace formpad::terminal
