/*
 * Decides, from text alone, whether the program may start and with what left margin.
 * ReadCommandLine turns the arguments into an answer holding the texts to write and the exit code,
 * and ReadStartMargin does the same for the margin setting. Neither writes anything nor ends the
 * program: the caller has to act on the answer. The margin's default and limit come from
 * print/printer.h, so the check here and the printer share them.
 */
#include "command_line.h"

#include <cstddef>
#include <string_view>

#include "platform/escaped_text.h"
#include "print/printer.h"

namespace formpad {
namespace {

// Set by the build from the project's one version number.
constexpr std::string_view kVersion = FORMPAD_VERSION;

// Plain ASCII: it is written before the locale is set, and it must read the
// same in any terminal, a pager or a mail.
constexpr std::string_view kUsage = R"(Usage: formpad [--help | --version]

A full-screen, keyboard-only program for typing one US miscellaneous-income
information return and printing it onto preprinted continuous forms. It needs
a window of at least 80x24. Its settings are its menus and the variables
below; it takes no other arguments.

  --help     print this text and end
  --version  print the version and end

Keys (F1 shows them all):
  F1, Alt-H        help pages
  Alt-P            print menu: form, alignment pattern, feeds, printer, margin
  Alt-E            erase all screens or one (they become the prior form)
  Alt-M, Alt-C     mark the field's value; copy the marked or prior value in
  Alt-Q, Esc       quit, after a question only y or Y answers yes
  Enter, Down, Up  next and previous field
  PgDn, PgUp       next and previous screen
  Ins              insert or overwrite; ^E or ^Y erases the field
  Ctrl-C and Ctrl-Z are ignored on purpose: quit with Alt-Q or Esc.

Printers: LPT1 from the start, LPT2 and LPT3 chosen in the print menu. Each
prints where FORMPAD_LPT1, FORMPAD_LPT2 or FORMPAD_LPT3 says:
  FORMPAD_LPT1=cups:QUEUE                 the CUPS queue QUEUE, best a raw
                                          one: each job is one CUPS job, and
                                          the queue's state is the printer's
  FORMPAD_LPT1=cups:                      the CUPS default destination
  FORMPAD_LPT1=/dev/usb/lp0               a printer device
  FORMPAD_LPT1=$HOME/forms.prn            a file, appended to
  FORMPAD_LPT1='|lp -d QUEUE -o raw'      each job piped into the command,
                                          which is always taken as ready
  unset, empty or only blanks             lpt1.prn, lpt2.prn, lpt3.prn in the
                                          working directory, appended to, and
                                          created at the port's first job
A cups: port asks the scheduler CUPS_SERVER names, else the one lp asks.
FORMPAD_LPT1_STATUS ... FORMPAD_LPT3_STATUS name a file holding the port's
status byte, read whenever the program asks whether the printer is ready:
  FORMPAD_LPT1_STATUS=$HOME/lpt1.status   holding 0x90 (ready) or 0xB0
                                          (out of paper)
What is printed is code page 437 text: CR LF line ends, FF for a page feed.

Printer messages in the print menu (any key dismisses one; the form is kept):
  Printer LPTn not ready  nothing printed: the printer is off line or out of
                          paper, its queue is stopped or rejects jobs, or the
                          scheduler does not answer
  Printer LPTn error 152  not ready
  Printer LPTn error 159  out of paper
  Printer LPTn error 160  write fault, or a printer that took nothing for 5 s
  Printer LPTn error 162  any other failure: a job abandoned with Esc, a
                          failed command, a job the scheduler refused
  An error's reason shows on the row below it. While a job takes longer than
  half a second, "Printing on LPTn -- Esc abandons" shows on row 24.

Environment:
  FORMPAD_MARGIN   the left margin at start, a whole number from 0 to 99;
                   4 when unset, empty or only blanks. The print menu's
                   Margin changes it for the run; nothing is saved.
  ESCDELAY         milliseconds to wait after an ESC byte before taking it as
                   the Esc key rather than the start of an Alt or cursor key
                   (25 unless set)
  TERM, LANG, LC_ALL  the terminal type and the locale

Exit status:
  0         quit
  1         no usable terminal (standard input and output must be one), or
            the terminal went away
  2         an argument it does not take, or a FORMPAD_MARGIN it cannot use;
            or Runtime error 2
  129, 143  ended by SIGHUP or SIGTERM
  N         Runtime error N: LPT1 could not be opened at start (2 no such
            file or directory, 3 not a directory, 5 access denied, 152 a FIFO
            nobody reads)
  70        an internal error

The manual page formpad(1) tells the rest.
)";

// An argument is echoed back on the user's terminal, so its control bytes
// are shown as escapes rather than let loose on it.
std::string Quoted(std::string_view argument) {
  return "'" + EscapedText(argument) + "'";
}

// Builds the answer for an argument that is not taken. "-x" is called an unknown option and
// "form.txt" an unexpected argument; an empty argument is also unexpected and shows as a pair of
// quotes.
CommandLineAnswer Refusal(std::string_view argument) {
  const std::string_view what =
      argument.starts_with('-') ? "unknown option" : "unexpected argument";
  // The run flag is false, so the caller ends with kUsageExitCode, and the message goes to
  // standard error while standard output stays empty.
  return {false, kUsageExitCode, "",
          "formpad: " + std::string(what) + " " + Quoted(argument) +
              "\nTry 'formpad --help' for more information.\n"};
}

// Spaces and tabs, as a value copied from a document or a script may carry.
constexpr std::string_view kBlanks = " \t";

// Returns a view into the text it was given, not a copy, so the result must not outlive that text.
std::string_view WithoutBlanksAround(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  // Text of blanks only has no first character to start from. Past this test the search from the
  // end is sure to find one as well.
  if (first == std::string_view::npos) return {};
  // For a blank, "12" and a tab, first is 1 and the last match is 2, so the length is 2 - 1 + 1 =
  // 2.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Decimal digits only: no sign, no exponent, no base prefix ("010" is ten).
std::optional<int> WholeNumberUpTo(std::string_view digits, int limit) {
  // Without this test an empty text would pass through the loop and count as 0.
  if (digits.empty()) return std::nullopt;
  int value = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + (digit - '0');
    // The limit is tested after each digit, not at the end, so a long run of digits cannot
    // overflow the int. With a limit of 99, "100" goes 1, 10, 100 and is refused there, while
    // "007" stays at 0, 0 and then 7. The limit itself must be small enough for ten times it plus
    // 9 to fit.
    if (value > limit) return std::nullopt;
  }
  return value;
}

}  // namespace

// The caller has to look at refusal first: a refused setting also carries the default margin,
// which alone does not tell it from an unset one.
StartMarginAnswer ReadStartMargin(std::optional<std::string_view> setting) {
  // An unset variable is treated as an empty one from here on.
  const std::string_view text = WithoutBlanksAround(setting.value_or(""));
  if (text.empty()) return {kDefaultLeftMargin, ""};
  // The condition asks whether there is a number, not whether it is nonzero, so a margin of 0 is
  // accepted.
  if (const std::optional<int> margin = WholeNumberUpTo(text, kLeftMarginLimit)) {
    return {*margin, ""};
  }
  // The setting is quoted as it was given, blanks included. It is sure to hold a value here,
  // because an unset one has already returned with the empty text.
  return {kDefaultLeftMargin,
          "formpad: " + std::string(kStartMarginVariable) + " must be a whole number from 0 to " +
              std::to_string(kLeftMarginLimit) + ", not " + Quoted(*setting) + "\n"};
}

// The usage text spells out the margin's default and range in words, so a change to
// kDefaultLeftMargin or kLeftMarginLimit has to be made in kUsage by hand.
std::string UsageText() {
  return std::string(kUsage);
}

std::string VersionText() {
  return "formpad " + std::string(kVersion) + "\n";
}

CommandLineAnswer ReadCommandLine(const std::vector<std::string_view>& arguments) {
  // This is the one answer that lets the full-screen program start.
  if (arguments.empty()) return {true, 0, "", ""};
  const std::string_view first = arguments.front();
  // The match is exact, so "-h" and "--help=all" are refused. Arguments after the first are not
  // looked at: "--help extra" still prints the help and ends with 0.
  if (first == "--help") return {false, 0, UsageText(), ""};
  if (first == "--version") return {false, 0, VersionText(), ""};
  return Refusal(first);
}

}  // namespace formpad
