#pragma once

// The command line of the installed program. formpad has no options of its
// own (its settings are its menus and the FORMPAD_LPTn variables), but like
// any packaged command it answers --help and --version and refuses the rest,
// all without a terminal, so this is plain text in and out.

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

std::string UsageText();
std::string VersionText();

}  // namespace formpad
