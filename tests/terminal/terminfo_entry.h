#pragma once

#include <string>
#include <string_view>

// ncurses' TERMINAL, named here so that term.h's capability macros stay out
// of the tests that include this.
struct term;

namespace formpad::terminal {

// One terminfo entry made the current terminal for a test's length, on
// /dev/null, and whatever was current before put back after.
class CurrentEntry {
 public:
  explicit CurrentEntry(std::string_view name);
  ~CurrentEntry();
  CurrentEntry(const CurrentEntry&) = delete;
  CurrentEntry& operator=(const CurrentEntry&) = delete;

  bool Loaded() const { return loaded_; }

 private:
  term* previous_;
  int fd_;
  bool loaded_ = false;
};

// The current entry's string for a capability; empty where it has none.
std::string EntryString(const char* capability);

}  // namespace formpad::terminal
