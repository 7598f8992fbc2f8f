/*
 * Draws the four help pages and drives the keys that turn and leave them. The expected pages are
 * kept as UTF-8 text and turned into code page 437 before comparison, so that one character stands
 * for one screen cell. The page test starts the console and draws each page directly, with no keys
 * involved. The turning tests go through the whole program instead: they queue F1 or Alt-H and the
 * keys after it, run until the queue is empty, then judge by what the last key left on the screen.
 */
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "program_fixture.h"

namespace formpad {
namespace {

using testing::Char;
using testing::Extended;
using testing::kEnterKey;
using testing::kEscKey;
using testing::ProgramFixture;

// Appends the whole byte sequence each time, so a box character that takes several bytes in UTF-8
// is never split. A count of zero gives an empty string.
std::string Repeat(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// One expected page. The footer and its highlights must have the same number of cells: "F1  ↓
// Esc" is 10 cells, matched by the 10 marks of "rr.rrr.rrr", where the blanks on both sides of the
// arrow are highlighted too.
struct PageCase {
  std::string title;
  std::vector<std::string> body;  // as shown from column 3 of rows 2 on
  std::string footer;
  std::string footerHighlights;
};

// Built once on the first call and shared afterwards; page n is at index n - 1. The repeat counts
// bring each title to 79 cells: on page 1 the corner, line and words take 22, then 56 dashes and
// the closing corner.
const std::vector<PageCase>& Pages() {
  static const std::vector<PageCase> pages = {
      {"┌──── Menu selections " + Repeat("─", 56) + "┐",
       {"", "F1 or Alt-H  - Help  - Display this set of help screens",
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
        "Alt-Q or ESC - Quit  - Terminate program", "",
        "NOTATION: Alt-x means the ALT key is held while pressing another key."},
       "F1  ↓  Esc",
       "rr.rrr.rrr"},
      {"┌──── Editing Keys " + Repeat("─", 59) + "┐",
       {"", "INSert       - Insert (tall cursor)/OverWrite (short cursor) mode toggle",
        "BackSpace    - Erase character to left of cursor",
        "DELete       - Erase character under cursor", "", "^E or ^Y     - Erase current line",
        "^W or ^T     - Erase word to right of cursor",
        "^U           - Uppercase/Lowercase coversion (current line only)",
        "^J           - Justify Left/Right conversion (current line only)", "",
        "NOTATION: ^ means the CTRL key is held while pressing another key."},
       "F1  ↓  Esc  ↑ ",
       "rr.rrr.rrr.rrr"},
      {"┌──── Movement Keys " + Repeat("─", 58) + "┐",
       {"", "↑ ↓ ◄─ ─► ◄─┘ move the cursor one line or character at a time.", "",
        "^─► or Tab       - move right to next word", "^◄─ or Shift-Tab - move left to prior word",
        "", " Home,  End   - move to beginning or end of line",
        "^Home, ^End   - move to top or bottom of screen", "",
        " PgUp,  PgDn  - move to prior or next screen",
        "^PgUp, ^PgDn  - move to top or bottom screen of form", "",
        "NOTATION: ^ means the CTRL key is held while pressing another key."},
       "F1  ↓  Esc  ↑ ",
       "rr.rrr.rrr.rrr"},
      {"┌──── Notes " + Repeat("─", 66) + "┐",
       {"", "When the «NumLock» key is set ON to use the numeric keypad, the normal",
        "cursor movement keys are disabled.  Control combinations such as ^Home,",
        "^PgUp and ^arrow are still enabled, but to use the arrow keys, Home/End",
        "and PgUp/PgDn, there are two choices: either hold down the «Shift» key",
        "while using these keys, or turn «NumLock» off momentarily.", "",
        "After ENTERing or EDITing a data line, any of the cursor movement keys can",
        " be used to move up or down to the next line or screen.  The Return (Enter)",
        " key can also be used.", "", "No special NUMERIC FORMATTING is included; what is entered",
        " on the screen is exactly what is sent to the printer."},
       "F1  ↑  Esc",
       "rr.rrr.rrr"},
  };
  return pages;
}

TEST(Help, EveryPageCellByCell) {
  for (int page = 1; page <= 4; ++page) {
    SCOPED_TRACE(page);
    ProgramFixture fixture;
    fixture.program.ConsoleServices().StartConsole();
    fixture.program.ShowHelpPage(page);
    const PageCase& expected = Pages()[static_cast<std::size_t>(page - 1)];
    const std::string title = Cp437FromUtf8(expected.title);
    // Measured after conversion, because the UTF-8 form is longer. A wrong repeat count in the
    // table stops the test here instead of showing up as a confusing row mismatch.
    ASSERT_EQ(title.size(), 79U);
    EXPECT_EQ(fixture.pc.Row(5, 1, 79), title);
    // The title bar is reversed in columns 1 to 79 and stops short of column 80.
    EXPECT_EQ(fixture.pc.RowAttributes(5), std::string(79, 'r') + ".");
    // All 17 rows are checked even when the body is shorter. Page 1 has 15 lines, which fill rows
    // 6 to 20, so rows 21 and 22 must be blank.
    for (int row = 6; row <= 22; ++row) {
      const auto line = static_cast<std::size_t>(row - 6);
      // The body starts in column 3, hence the two blanks put in front. Trimming then reduces an
      // empty body line to an empty string, the same as a row past the end of the body.
      const std::string text = testing::Trimmed(
          line < expected.body.size() ? "  " + Cp437FromUtf8(expected.body[line]) : "");
      EXPECT_EQ(fixture.Trimmed(row), text) << "row " << row;
      EXPECT_EQ(fixture.pc.RowAttributes(row), std::string(80, '.')) << "row " << row;
    }
    const std::string footer = Cp437FromUtf8(expected.footer);
    EXPECT_EQ(fixture.pc.Row(23, 1, static_cast<int>(footer.size())), footer);
    // Only the footer's own cells are compared; the rest of row 23 is left out.
    EXPECT_EQ(fixture.pc.RowAttributes(23).substr(0, footer.size()), expected.footerHighlights);
    EXPECT_EQ(fixture.Trimmed(24), "");
  }
}

// Column 7 is where the title's words begin, after the corner, four dashes and a blank. The slice
// is 14 cells wide.
std::string TitleOnScreen(const ProgramFixture& fixture) {
  return fixture.pc.Row(5, 7, 20);
}

struct TurnCase {
  const char* name;
  std::vector<KeyStroke> keys;  // after F1 opened help
  const char* pageTitle;        // 14 characters from column 7; "" when back in the editor
};

TEST(Help, TurningAndLeavingThePages) {
  const KeyStroke f1 = Extended(scan::kF1);
  const KeyStroke down = Extended(scan::kDown);
  const KeyStroke up = Extended(scan::kUp);
  const KeyStroke pgDn = Extended(scan::kPgDn);
  const KeyStroke pgUp = Extended(scan::kPgUp);
  const KeyStroke space = Char(' ');
  // F1 and the down keys turn pages alike until page 4. There F1 goes back to the editor, while
  // Down, PgDn and space do nothing: in the "nothing after page 4" case three Downs reach the last
  // page and the other three keys leave it in place.
  const TurnCase cases[] = {
      {"opens on page 1", {}, "Menu selection"},
      {"F1 four more times leaves", {f1, f1, f1, f1}, ""},
      {"F1 to page 4 stays", {f1, f1, f1}, "Notes ────────"},
      {"down pgdn space turn", {down, pgDn, space}, "Notes ────────"},
      {"nothing after page 4", {down, down, down, down, pgDn, space}, "Notes ────────"},
      {"up on page 1 stays", {up, pgUp}, "Menu selection"},
      {"up turns back", {down, down, up}, "Editing Keys "},
      {"Esc leaves page 1", {kEscKey}, ""},
      {"Esc leaves page 3", {down, down, kEscKey}, ""},
      {"Esc leaves page 4", {f1, f1, f1, kEscKey}, ""},
      {"other keys ignored",
       {kEnterKey, Char('x'), Extended(scan::kF2), Char('q')},
       "Menu selection"},
  };
  for (const TurnCase& test : cases) {
    SCOPED_TRACE(test.name);
    ProgramFixture fixture;
    fixture.pc.Type({f1});
    // These wait behind F1, so the first of them already goes to the help screen.
    for (const KeyStroke& key : test.keys) fixture.pc.keys.Push(key);
    fixture.RunUntilKeysRunOut();
    const std::string title = test.pageTitle;
    // An empty title means help is closed, so the form's heading, the status line and the cursor
    // must all be back.
    if (title.empty()) {
      EXPECT_EQ(fixture.Trimmed(5), "                                         Screen 1 - Payer");
      EXPECT_EQ(fixture.Trimmed(23).substr(0, 7), "F1-help");
      EXPECT_EQ(fixture.pc.screen.CursorRow(), 9) << "back on the field it was on";
      EXPECT_EQ(fixture.pc.screen.CursorColumn(), 35);
    } else {
      // The slice is cut to the expected length because titles differ: "Editing Keys " has 13
      // characters, one fewer than the slice. The length is taken after conversion, since dashes
      // take more than one byte in UTF-8.
      EXPECT_EQ(TitleOnScreen(fixture).substr(0, Cp437FromUtf8(title).size()),
                Cp437FromUtf8(title));
    }
  }
}

// Down first moves from field 3, where the editor starts, to field 4. A return from help that went
// back to the starting field would then be noticed; with the cursor still on field 3 it would not.
TEST(Help, AltHOpensItTooAndTheFieldKeepsItsPlace) {
  ProgramFixture fixture;
  fixture.pc.Type({Extended(scan::kDown), Extended(scan::kH), kEscKey});
  fixture.RunUntilKeysRunOut();
  EXPECT_EQ(fixture.program.Editor().currentField, 4);
  EXPECT_EQ(fixture.pc.screen.CursorRow(), 10);
}

}  // namespace
}  // namespace formpad
