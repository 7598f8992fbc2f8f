#pragma once

// The command line of the installed program. formpad has no options of its
// own (its settings are its menus and the FORMPAD_ variables), but like any
// packaged command it answers --help and --version and refuses the rest, all
// without a terminal, so this is plain text in and out. The one variable read
// before the terminal is touched, FORMPAD_MARGIN, is read here as well.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formpad {

// The exit code of a command given an argument it does not take.
inline constexpr int kUsageExitCode = 2;

struct CommandLineAnswer {
  bool run = false;  // start the full-screen program; else end at once
  int exitCode = 0;
  std::string standardOutput;
  std::string standardError;
};

// The arguments after the program's name. The first one decides, as it would
// for a command that stops reading at the first option it acts on.
CommandLineAnswer ReadCommandLine(const std::vector<std::string_view>& arguments);

// The left margin at start, from FORMPAD_MARGIN: a whole number from 0 to 99
// in decimal digits, blanks around it allowed ("007" is 7). Unset, empty or
// only blanks, it is the margin of 4. Anything else is refused with one
// line for standard error, and the program ends with kUsageExitCode before
// the terminal is touched.
inline constexpr std::string_view kStartMarginVariable = "FORMPAD_MARGIN";

struct StartMarginAnswer {
  int leftMargin = 0;
  std::string refusal;  // empty unless the value is refused
};

StartMarginAnswer ReadStartMargin(std::optional<std::string_view> setting);

std::string UsageText();
std::string VersionText();

}  // namespace formpad
