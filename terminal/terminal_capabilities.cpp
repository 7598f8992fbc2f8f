/*
 * Copies the loaded terminfo entry into one plain struct, so that later code needs no curses calls
 * to ask what the terminal can do. Three tables pair a capability's name with the struct member it
 * fills, and ReadTerminalCapabilities walks each with the matching curses query. The curses
 * sentinels stop here: a missing flag, number or string comes out as false, 0 or empty. The entry
 * must be loaded before the reading starts.
 */
#include "terminal/terminal_capabilities.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace formpad::terminal {
namespace {

using Capabilities = TerminalCapabilities;

// The row count is written out: one row too many does not compile, but one too few leaves a null
// name and a null member pointer, which the reading loop would still use.
constexpr std::array<std::pair<const char*, bool Capabilities::*>, 4> kFlags = {{
    {"gn", &Capabilities::generic},
    {"hc", &Capabilities::hardcopy},
    {"am", &Capabilities::autoMargins},
    {"xenl", &Capabilities::eatsNewline},
}};

constexpr std::array<std::pair<const char*, int Capabilities::*>, 2> kNumbers = {{
    {"colors", &Capabilities::colours},
    {"ncv", &Capabilities::noColourVideo},
}};

// Strings are kept raw. Those that take parameters, such as cup or setaf, still hold their % codes
// and must go through tparm before they are sent.
constexpr std::array<std::pair<const char*, std::string Capabilities::*>, 31> kStrings = {{
    {"cup", &Capabilities::cursorAddress},
    {"cub1", &Capabilities::cursorLeft},
    {"cuf1", &Capabilities::cursorRight},
    {"cub", &Capabilities::cursorLeftBy},
    {"cuf", &Capabilities::cursorRightBy},
    {"clear", &Capabilities::clearScreen},
    {"el", &Capabilities::clearToLineEnd},
    {"csr", &Capabilities::scrollRegion},
    {"rmir", &Capabilities::insertModeOff},
    {"smam", &Capabilities::autoMarginsOn},
    {"bold", &Capabilities::bold},
    {"blink", &Capabilities::blink},
    {"rev", &Capabilities::reverse},
    {"smul", &Capabilities::underline},
    {"setaf", &Capabilities::setForeground},
    {"setab", &Capabilities::setBackground},
    {"op", &Capabilities::defaultColours},
    {"enacs", &Capabilities::lineDrawingEnable},
    {"smacs", &Capabilities::lineDrawingOn},
    {"rmacs", &Capabilities::lineDrawingOff},
    {"acsc", &Capabilities::lineDrawingMap},
    {"civis", &Capabilities::cursorInvisible},
    {"cvvis", &Capabilities::cursorVeryVisible},
    {"bel", &Capabilities::audibleBell},
    {"flash", &Capabilities::visibleBell},
    {"Ss", &Capabilities::setCursorShape},
    {"Se", &Capabilities::resetCursorShape},
    {"smkx", &Capabilities::keypadTransmitOn},
    {"rmkx", &Capabilities::keypadTransmitOff},
    {"cnorm", &Capabilities::cursorNormal},
    {"sgr0", &Capabilities::attributesOff},
}};

// tigetstr's string, or nothing where the entry lacks it (null) or has it as
// no string (-1).
char* StringOf(const char* name) {
  char* value = tigetstr(name);
  // The -1 comes back as a pointer value, so it must be caught before anything reads through it.
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return nullptr;
  return value;
}

}  // namespace

std::string StringCapability(const char* name) {
  const char* value = StringOf(name);
  return value == nullptr ? std::string() : std::string(value);
}

// With the common cup string ESC[%i%p1%d;%p2%dH, first 4 and second 9 give ESC[5;10H, since %i
// adds one to both.
std::string WithParameters(const std::string& capability, int first, int second) {
  if (capability.empty()) return {};
  const char* text = tparm(capability.c_str(), first, second);
  // tparm's result lives in storage that a later call reuses, hence the copy.
  return text == nullptr ? std::string() : std::string(text);
}

TerminalCapabilities ReadTerminalCapabilities() {
  TerminalCapabilities capabilities;
  // tigetflag answers -1 for a name that is no flag, which a plain conversion to bool would turn
  // into true.
  for (const auto& [name, flag] : kFlags) capabilities.*flag = tigetflag(name) > 0;
  // tigetnum answers -1 for a number the entry lacks, and -2 for no number.
  for (const auto& [name, number] : kNumbers) capabilities.*number = std::max(0, tigetnum(name));
  for (const auto& [name, string] : kStrings) capabilities.*string = StringCapability(name);
  return capabilities;
}

}  // namespace formpad::terminal
