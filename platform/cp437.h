#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace formpad {

// Code page 437 as the PC's screen shows it: codes 1-31 and 127 are glyphs
// too (smileys, arrows, the house), not control characters. Code 0 shows as a
// blank cell, so it comes back as U+0020; a terminal must never be handed NUL.
char32_t Cp437ToUnicode(std::uint8_t code);

// The code page 437 byte that shows this character, if there is one. Besides
// the table's own glyphs, U+0000 gives 0 and a few look-alikes (Greek beta,
// micro sign's twin mu, ohm sign, n-ary sum) give the glyph a PC used for them.
std::optional<std::uint8_t> UnicodeToCp437(char32_t character);

// A readable ASCII stand-in for terminals that cannot show Unicode: "+" for
// corners, "-" and "|" for lines, "^" "v" "<" ">" for arrows, "#" for shades.
char Cp437AsciiStandIn(std::uint8_t code);

}  // namespace formpad
