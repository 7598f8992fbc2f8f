#pragma once

#include <array>
#include <cstddef>

#include "console/console.h"
#include "form/form_data.h"
#include "print/printer.h"

namespace formpad {

// Line ends one form takes on the continuous stock; the next form follows
// directly, with no form feed between.
inline constexpr int kFormLength = 22;
// A printed line without the margin is cut to this many characters.
inline constexpr std::size_t kPrintLineWidth = 79;

struct PrintItem {
  int screen;
  int field;
};

// The values in the order they go onto paper. The last entry marks the end
// and is never printed.
inline constexpr std::array<PrintItem, 22> kPrintSequence{{
    {1, 1}, {1, 2},                  // Void, Corrected
    {1, 3}, {3, 1},                  // payer name, box 1
    {1, 4},                          // payer address 1
    {1, 5},                          // payer address 2
    {1, 6}, {3, 2},                  // payer city, box 2
    {1, 7}, {2, 1}, {3, 3}, {3, 4},  // payer ID, recipient ID, boxes 3 and 4
    {2, 2}, {3, 5}, {3, 6},          // recipient name, boxes 5 and 6
    {2, 3}, {3, 7}, {3, 8},          // recipient address, boxes 7 and 8
    {2, 4}, {3, 9},                  // recipient city, box 9
    {2, 5},                          // recipient account number
    {0, 0},
}};

// The ten printed lines: how many items of the sequence each takes, and the
// line ends after it (the first closes the line, the others are blank lines).
// The last line takes whatever the form has left.
struct PrintedLine {
  int items;
  int lineEnds;
};
inline constexpr int kRestOfForm = 0;
inline constexpr std::array<PrintedLine, 10> kPrintedLines{{
    {2, 3},
    {2, 1},
    {1, 1},
    {1, 1},
    {2, 2},
    {4, 2},
    {3, 3},
    {3, 2},
    {2, 2},
    {1, kRestOfForm},
}};

// Prints one form: every value at its column on its line, after the margin in
// force now, 22 line ends in all; on a port that prints on sheets, after 22
// line ends for each place on the sheet above the next form's. It is one
// print job; the caller has asked PrinterReady first. Returns 0, or the code of the failure that
// cut it short. The status region is cleared and stays blank while the form prints.
int PrintForm(Console& console, Printer& printer, FormTable values, PrintJob job);

}  // namespace formpad
