#pragma once

#include <string>

namespace formpad::terminal {

// The one look-up of a string capability in the loaded terminfo entry
// (setupterm's or newterm's): empty where the entry lacks it, or has it as no
// string, which tigetstr answers with -1.
std::string StringCapability(const char* name);

// A capability with its parameters put in (tparm); empty where it is.
std::string WithParameters(const std::string& capability, int first, int second = 0);

// Every capability the presenter uses, read once after the entry is loaded,
// each by its name in one table. A string the entry lacks is empty. (The key
// strings are the key reader's own table, terminfo_keys.h, through the same
// look-up.)
struct TerminalCapabilities {
  bool generic = false;           // gn: a generic type, no real terminal
  bool hardcopy = false;          // hc
  bool autoMargins = false;       // am: writing the last column wraps
  bool eatsNewline = false;       // xenl: ... once the next character comes
  int colours = 0;                // colors, 0 where the entry has none
  int noColourVideo = 0;          // ncv: attributes that cannot go with colours
  std::string cursorAddress;      // cup
  std::string cursorLeft;         // cub1
  std::string cursorRight;        // cuf1
  std::string cursorLeftBy;       // cub
  std::string cursorRightBy;      // cuf
  std::string clearScreen;        // clear
  std::string clearToLineEnd;     // el
  std::string scrollRegion;       // csr
  std::string insertModeOff;      // rmir
  std::string autoMarginsOn;      // smam
  std::string bold;               // bold
  std::string blink;              // blink
  std::string reverse;            // rev
  std::string underline;          // smul
  std::string setForeground;      // setaf
  std::string setBackground;      // setab
  std::string defaultColours;     // op
  std::string lineDrawingEnable;  // enacs: makes smacs work, on some terminals
  std::string lineDrawingOn;      // smacs
  std::string lineDrawingOff;     // rmacs
  std::string lineDrawingMap;     // acsc
  std::string cursorInvisible;    // civis
  std::string cursorVeryVisible;  // cvvis
  std::string audibleBell;        // bel
  std::string visibleBell;        // flash
  std::string setCursorShape;     // Ss
  std::string resetCursorShape;   // Se
  std::string keypadTransmitOn;   // smkx
  std::string keypadTransmitOff;  // rmkx
  std::string cursorNormal;       // cnorm
  std::string attributesOff;      // sgr0
};

TerminalCapabilities ReadTerminalCapabilities();

}  // namespace formpad::terminal
