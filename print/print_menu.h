#pragma once

#include "console/console.h"
#include "form/form_data.h"
#include "print/printer.h"

namespace formpad {

// The print menu, in the status region: print the form, the alignment
// pattern, feeds, printer selection and the margin. It returns when the menu
// closes, on Esc or after a form has been printed. The menu cannot reach the
// editor, so the caller writes the command line again and repaints the data
// screen (ShowCommandLine), which also takes away the paper-thickness help.
void PrintMenu(Console& console, Printer& printer, const FormTable& values);

// The feed menu: one form length of line ends, or one page feed, or Esc.
// Returns after one feed has reached the printer, or on Esc.
void FeedMenu(Console& console, Printer& printer);

// Writes the paper-thickness help at the cursor, which the caller has put at
// the top left of a cleared data region: the heading highlighted from column
// 1, every other line from column 3.
void ShowPaperThicknessHelp(Console& console);

// Every value "X" as often as its field is long, so the printed pattern shows
// the full width of every box; spare slots hold one "X" and never print.
FormTable AlignmentPattern();

}  // namespace formpad
