#pragma once

#include <cstdint>

namespace formpad {

// What the program keeps of the DOS PC that a terminal never reaches. The
// program still acts on it as it did on the PC, and its tests hold it to that,
// but nothing of it shows or steers anything on a terminal. The logic stays
// with the part it belongs to: the break handlers with the console's start-up
// and shut-down, the video segment with the markup writer, the cursor word
// with the cursor shapes. Video mode 7 itself stays on TextScreen, whose
// presenter reads the mode; the title texts' scrambling stays with the
// product record (console/product_record.h).

// Who answers Ctrl-Break and Ctrl-C. At start the run-time's own Ctrl-C
// handler would end the program; the console's Ctrl-Break handler does
// nothing while break checking is off. On a terminal the keys arrive as
// ordinary key strokes and the interrupt signal is ignored throughout, so this
// records the hand-over the program makes rather than steering a signal.
enum class BreakHandler { kRuntimeTerminate, kConsoleHandler };

struct BreakVectors {
  BreakHandler ctrlBreak = BreakHandler::kConsoleHandler;
  BreakHandler ctrlC = BreakHandler::kRuntimeTerminate;
  bool breakChecking = true;
};

// Where the display adapter's text memory starts. The markup writer
// highlights by intensity only on a colour adapter's.
inline constexpr std::uint16_t kColourVideoSegment = 0xB800;
inline constexpr std::uint16_t kMonochromeVideoSegment = 0xB000;

struct PcOnlyState {
  BreakVectors breakVectors;
  // The Ctrl-C handler found at start, given back when the editor ends.
  BreakHandler savedCtrlC = BreakHandler::kRuntimeTerminate;
  std::uint16_t videoSegment = kColourVideoSegment;
  // The BIOS data-area word the cursor shape is reported from: high byte the
  // start line, low byte the end line. Every shape set is written here too.
  std::uint16_t biosCursorWord = 0x0607;
};

}  // namespace formpad
