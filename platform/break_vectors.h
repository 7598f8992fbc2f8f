#pragma once

namespace formpad {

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

}  // namespace formpad
