#include "platform/exit_chain.h"

#include <utility>

namespace formpad {

void ExitChain::Install(std::function<void()> handler) {
  handlers_.push_back(std::move(handler));
}

void ExitChain::RunHandlers() {
  while (!handlers_.empty()) {
    // Unlink the head before it runs, so a handler that ends the program
    // again cannot run twice.
    std::function<void()> handler = std::move(handlers_.back());
    handlers_.pop_back();
    handler();
  }
}

void ExitChain::EndProgram(int exitCode) {
  RunHandlers();
  throw ProgramEnded{exitCode, false};
}

void ExitChain::RuntimeError(int errorCode) {
  RunHandlers();
  throw ProgramEnded{errorCode, true};
}

}  // namespace formpad
