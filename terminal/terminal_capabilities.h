#pragma once

#include <string>

namespace formpad::terminal {

// The one look-up of a string capability in the loaded terminfo entry
// (setupterm's or newterm's): empty where the entry lacks it, or has it as no
// string, which tigetstr answers with -1.
std::string StringCapability(const char* name);

// Empties a string of the loaded entry in place, for one that ncurses reads
// from the entry itself and must never send.
void EmptyCapability(const char* name);

// Every capability the presenter uses, read once after the entry is loaded,
// each by its name in one table. A string the entry lacks is empty. (The key
// strings are the key reader's own table, terminfo_keys.h, through the same
// look-up.)
struct TerminalCapabilities {
  bool generic = false;           // gn: a generic type, no real terminal
  bool hardcopy = false;          // hc
  std::string cursorAddress;      // cup
  std::string exitCaMode;         // rmcup: leaves the alternate screen
  std::string setCursorShape;     // Ss
  std::string resetCursorShape;   // Se
  std::string keypadTransmitOn;   // smkx
  std::string keypadTransmitOff;  // rmkx
  std::string cursorNormal;       // cnorm
  std::string attributesOff;      // sgr0
};

TerminalCapabilities ReadTerminalCapabilities();

}  // namespace formpad::terminal
