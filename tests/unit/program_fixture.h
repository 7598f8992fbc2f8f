#pragma once

#include <string>

#include "app/program.h"
#include "fakes/fake_pc.h"

namespace formpad::testing {

// A program on a PC in memory. RunUntilKeysRunOut() starts it and returns
// when it waits for a key the test did not script.
struct ProgramFixture {
  FakePc pc;
  Program program{pc.platform()};

  void RunUntilKeysRunOut() {
    try {
      program.Run();
      ADD_FAILURE() << "the program ended while keys were expected";
    } catch (const ScriptExhausted&) {
    }
  }
  // Runs to the end; returns the exit code.
  int RunToEnd() {
    try {
      return program.Run();
    } catch (const ProgramEnded& ended) {
      return ended.exitCode;
    }
  }
  std::string Trimmed(int row) const { return testing::Trimmed(pc.Row(row)); }
};

}  // namespace formpad::testing
