/*
 * Looks capabilities up by name in the loaded terminfo entry and copies them into a
 * TerminalCapabilities. Two tables pair each name with a member pointer, so the reading loops need
 * no code per field. The strings handed out are copies, while EmptyCapability writes into the
 * entry itself, so a string emptied first is read as empty afterwards.
 */
#include "terminal/terminal_capabilities.h"

#include <array>
#include <cstdint>
#include <utility>

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace formpad::terminal {
namespace {

using Capabilities = TerminalCapabilities;

constexpr std::array<std::pair<const char*, bool Capabilities::*>, 2> kFlags = {{
    {"gn", &Capabilities::generic},
    {"hc", &Capabilities::hardcopy},
}};

constexpr std::array<std::pair<const char*, std::string Capabilities::*>, 8> kStrings = {{
    {"cup", &Capabilities::cursorAddress},
    {"rmcup", &Capabilities::exitCaMode},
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
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return nullptr;
  return value;
}

}  // namespace

std::string StringCapability(const char* name) {
  const char* value = StringOf(name);
  return value == nullptr ? std::string() : std::string(value);
}

void EmptyCapability(const char* name) {
  // Writing the terminator over the first byte changes the storage ncurses itself reads; a null
  // result must not be written through.
  if (char* value = StringOf(name)) value[0] = '\0';
}

TerminalCapabilities ReadTerminalCapabilities() {
  TerminalCapabilities capabilities;
  // tigetflag answers -1 for a name that is no boolean, which a plain conversion to bool would
  // turn into true.
  for (const auto& [name, flag] : kFlags) capabilities.*flag = tigetflag(name) > 0;
  for (const auto& [name, string] : kStrings) capabilities.*string = StringCapability(name);
  return capabilities;
}

}  // namespace formpad::terminal
