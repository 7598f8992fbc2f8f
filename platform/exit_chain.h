#pragma once

#include <functional>
#include <vector>

namespace formpad {

// Thrown once the exit handlers have run: the run is over. main turns it into
// the process's exit code; tests catch it and look at what is left behind.
struct ProgramEnded {
  int exitCode = 0;
  bool runtimeError = false;
};

// The chain of exit handlers installed at start-up. Each runs once, the most
// recently installed first, on a normal end and on a run-time error alike.
class ExitChain {
 public:
  void Install(std::function<void()> handler);
  // Runs every handler still installed; later calls find none left.
  void RunHandlers();
  [[noreturn]] void EndProgram(int exitCode);
  [[noreturn]] void RuntimeError(int errorCode);

 private:
  std::vector<std::function<void()>> handlers_;
};

}  // namespace formpad
