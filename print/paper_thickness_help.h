#pragma once

#include <array>

#include "platform/cp437.h"

namespace formpad {

// The help page on the paper-thickness lever, shown while the alignment
// pattern prints.
inline constexpr std::array<Cp437Line, 16> kPaperThicknessHelp{{
    DrawnLine(u8"┌──── Paper Thickness Setting ────────────────────────────────────────────────┐"),
    DrawnLine(u8""),
    DrawnLine(u8"Older Epson 9-pin printers have a lever marked [- +] located near the"),
    DrawnLine(u8"platen left end;"),
    DrawnLine(u8"move toward [+]      ╔═ Epson FX-80 ══════════════════ rear ═══╗"),
    DrawnLine(u8"(printer front)      ║                                         ║"),
    DrawnLine(u8"for thicker stock.   ║          ┌───╗ ─                        ║"),
    DrawnLine(u8"                     ║          │ 1 ║ ·  Do not use - shortens head life"),
    DrawnLine(u8"Newer Epsons may     ║          │ 2 ║ ·                        ║"),
    DrawnLine(u8"have similar         ║ Std.     │ 3 ║ ·  Single sheet, normal  ║"),
    DrawnLine(u8"levers without       ║          │ 4 ║ ·                        ║"),
    DrawnLine(u8"[- +] markings,      ║          │ 5 ║ ·                        ║"),
    DrawnLine(u8"with numbered        ║ Thick    │ 6 ║ ·  Multi-part or heavy   ║"),
    DrawnLine(u8"positions            ║          └═══╝ ┼                        ║"),
    DrawnLine(u8"1 through 8.         ║                                         ║"),
    DrawnLine(u8"                     ╚═ Paper-thickness lever ═══════ front ═══╝"),
}};

}  // namespace formpad
