#include "app/help_pages.h"

namespace formpad {
namespace {

constexpr std::array<std::string_view, 15> kPage1Body{{
    "",
    "F1 or Alt-H  - Help  - Display this set of help screens",
    "Alt-P        - Print - P - Print form",
    "                     - A - print Alignment pattern",
    "                     - F - Formfeed or Pagefeed",
    "                     - S - Select printer number",
    "                     - M - set printer left Margin",
    "Alt-E        - Erase - E - Erase all data screens",
    "                     - 1..n erase numbered screen",
    "Alt-M        - Mark  - Mark current line for copying",
    "Alt-C        - Copy  - C - Copy marked line",
    "                     - F - copy line from prior Form",
    "Alt-Q or ESC - Quit  - Terminate program",
    "",
    "NOTATION: Alt-x means the ALT key is held while pressing another key.",
}};

constexpr std::array<std::string_view, 11> kPage2Body{{
    "",
    "INSert       - Insert (tall cursor)/OverWrite (short cursor) mode toggle",
    "BackSpace    - Erase character to left of cursor",
    "DELete       - Erase character under cursor",
    "",
    "^E or ^Y     - Erase current line",
    "^W or ^T     - Erase word to right of cursor",
    "^U           - Uppercase/Lowercase coversion (current line only)",
    "^J           - Justify Left/Right conversion (current line only)",
    "",
    "NOTATION: ^ means the CTRL key is held while pressing another key.",
}};

constexpr std::array<std::string_view, 8> kPage3Body{{
    "",
    " Home,  End   - move to beginning or end of line",
    "^Home, ^End   - move to top or bottom of screen",
    "",
    " PgUp,  PgDn  - move to prior or next screen",
    "^PgUp, ^PgDn  - move to top or bottom screen of form",
    "",
    "NOTATION: ^ means the CTRL key is held while pressing another key.",
}};

constexpr std::array<std::string_view, 13> kPage4Body{{
    "",
    "When the \xAE"
    "NumLock\xAF"
    " key is set ON to use the numeric keypad, the normal",
    "cursor movement keys are disabled.  Control combinations such as ^Home,",
    "^PgUp and ^arrow are still enabled, but to use the arrow keys, Home/End",
    "and PgUp/PgDn, there are two choices: either hold down the \xAE"
    "Shift\xAF"
    " key",
    "while using these keys, or turn \xAE"
    "NumLock\xAF"
    " off momentarily.",
    "",
    "After ENTERing or EDITing a data line, any of the cursor movement keys can",
    " be used to move up or down to the next line or screen.  The Return (Enter)",
    " key can also be used.",
    "",
    "No special NUMERIC FORMATTING is included; what is entered",
    " on the screen is exactly what is sent to the printer.",
}};

constexpr std::array<HelpPage, kHelpPageCount> kHelpPages{{
    {"Menu selections", kPage1Body, "\\!F1\\! \\! \x19 \\! \\!Esc\\!"},
    {"Editing Keys", kPage2Body, "\\!F1\\! \\! \x19 \\! \\!Esc\\! \\! \x18 \\!"},
    {"Movement Keys", kPage3Body, "\\!F1\\! \\! \x19 \\! \\!Esc\\! \\! \x18 \\!"},
    {"Notes", kPage4Body, "\\!F1\\! \\! \x18 \\! \\!Esc\\!"},
}};

}  // namespace

const HelpPage& HelpPageAt(int page) {
  return kHelpPages[static_cast<std::size_t>(page - 1)];
}

}  // namespace formpad
