/*
 * Holds the text of the help pages as constant tables and hands out one page by its number. Each
 * body is an array of ready-drawn lines, and kHelpPages joins it with a title and a footer that
 * ShowHelpPage puts on the status region. The text is separate from the key handling, so a changed
 * command has to be changed here too.
 */
#include "app/help_pages.h"

namespace formpad {
namespace {

// Each entry takes one screen row, empty ones included, and an added line needs the array's size
// raised with it.
constexpr std::array<Cp437Line, 15> kPage1Body{{
    DrawnLine(u8""),
    DrawnLine(u8"F1 or Alt-H  - Help  - Display this set of help screens"),
    DrawnLine(u8"Alt-P        - Print - P - Print form"),
    DrawnLine(u8"                     - A - print Alignment pattern"),
    DrawnLine(u8"                     - F - Formfeed or Pagefeed"),
    DrawnLine(u8"                     - S - Select printer number"),
    DrawnLine(u8"                     - M - set printer left Margin"),
    DrawnLine(u8"Alt-E        - Erase - E - Erase all data screens"),
    DrawnLine(u8"                     - 1..n erase numbered screen"),
    DrawnLine(u8"Alt-M        - Mark  - Mark current line for copying"),
    DrawnLine(u8"Alt-C        - Copy  - C - Copy marked line"),
    DrawnLine(u8"                     - F - copy line from prior Form"),
    DrawnLine(u8"Alt-Q or ESC - Quit  - Terminate program"),
    DrawnLine(u8""),
    DrawnLine(u8"NOTATION: Alt-x means the ALT key is held while pressing another key."),
}};

// The keys listed here have no case in Program::DispatchExtendedKey; they act while a field is
// being edited.
constexpr std::array<Cp437Line, 11> kPage2Body{{
    DrawnLine(u8""),
    DrawnLine(u8"INSert       - Insert (tall cursor)/OverWrite (short cursor) mode toggle"),
    DrawnLine(u8"BackSpace    - Erase character to left of cursor"),
    DrawnLine(u8"DELete       - Erase character under cursor"),
    DrawnLine(u8""),
    DrawnLine(u8"^E or ^Y     - Erase current line"),
    DrawnLine(u8"^W or ^T     - Erase word to right of cursor"),
    DrawnLine(u8"^U           - Uppercase/Lowercase coversion (current line only)"),
    DrawnLine(u8"^J           - Justify Left/Right conversion (current line only)"),
    DrawnLine(u8""),
    DrawnLine(u8"NOTATION: ^ means the CTRL key is held while pressing another key."),
}};

// ^Home goes through GoFirstField, so on screen 1 it lands on field 3 rather than on the top row.
constexpr std::array<Cp437Line, 8> kPage3Body{{
    DrawnLine(u8""),
    DrawnLine(u8" Home,  End   - move to beginning or end of line"),
    DrawnLine(u8"^Home, ^End   - move to top or bottom of screen"),
    DrawnLine(u8""),
    DrawnLine(u8" PgUp,  PgDn  - move to prior or next screen"),
    DrawnLine(u8"^PgUp, ^PgDn  - move to top or bottom screen of form"),
    DrawnLine(u8""),
    DrawnLine(u8"NOTATION: ^ means the CTRL key is held while pressing another key."),
}};

// ShowHelpPage does not wrap text, so the sentences are broken by hand, and each line must leave
// room for the two blanks written before it.
constexpr std::array<Cp437Line, 13> kPage4Body{{
    DrawnLine(u8""),
    DrawnLine(u8"When the «NumLock» key is set ON to use the numeric keypad, the normal"),
    DrawnLine(u8"cursor movement keys are disabled.  Control combinations such as ^Home,"),
    DrawnLine(u8"^PgUp and ^arrow are still enabled, but to use the arrow keys, Home/End"),
    DrawnLine(u8"and PgUp/PgDn, there are two choices: either hold down the «Shift» key"),
    DrawnLine(u8"while using these keys, or turn «NumLock» off momentarily."),
    DrawnLine(u8""),
    DrawnLine(u8"After ENTERing or EDITing a data line, any of the cursor movement keys can"),
    DrawnLine(u8" be used to move up or down to the next line or screen.  The Return (Enter)"),
    DrawnLine(u8" key can also be used."),
    DrawnLine(u8""),
    DrawnLine(u8"No special NUMERIC FORMATTING is included; what is entered"),
    DrawnLine(u8" on the screen is exactly what is sent to the printer."),
}};

// The position in this table is the page number. ShowHelpPage adds the arrow-key lines when the
// number is 3, so Movement Keys has to stay third. The footers follow the turns HelpViewer allows:
// no up arrow on the first page, no down arrow on the last. The bodies are held as spans, which
// stay valid because the arrays last for the whole run.
constexpr std::array<HelpPage, kHelpPageCount> kHelpPages{{
    {"Menu selections", kPage1Body, DrawnLine(u8"\\!F1\\! \\! ↓ \\! \\!Esc\\!")},
    {"Editing Keys", kPage2Body, DrawnLine(u8"\\!F1\\! \\! ↓ \\! \\!Esc\\! \\! ↑ \\!")},
    {"Movement Keys", kPage3Body, DrawnLine(u8"\\!F1\\! \\! ↓ \\! \\!Esc\\! \\! ↑ \\!")},
    {"Notes", kPage4Body, DrawnLine(u8"\\!F1\\! \\! ↑ \\! \\!Esc\\!")},
}};

}  // namespace

const HelpPage& HelpPageAt(int page) {
  // Pages count from 1 and the array from 0. The index is not checked, so page must be from 1 to
  // kHelpPageCount.
  return kHelpPages[static_cast<std::size_t>(page - 1)];
}

}  // namespace formpad
