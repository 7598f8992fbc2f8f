#pragma once

namespace formpad {

// Who answers Ctrl-Break and Ctrl-C. At start the run-time's own Ctrl-C
// handler would end the program; the console's Ctrl-Break handler does
// nothing while break checking is off. A realisation that gets an interrupt
// key from the operator asks CtrlCEndsProgram() what to do with it.
enum class BreakHandler { kRuntimeTerminate, kConsoleHandler };

struct BreakVectors {
  BreakHandler ctrlBreak = BreakHandler::kConsoleHandler;
  BreakHandler ctrlC = BreakHandler::kRuntimeTerminate;
  bool breakChecking = true;

  bool CtrlCEndsProgram() const {
    return ctrlC == BreakHandler::kRuntimeTerminate ||
           (ctrlC == BreakHandler::kConsoleHandler && breakChecking);
  }
};

}  // namespace formpad
