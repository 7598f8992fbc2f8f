#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace formpad {

// One line of a page in code page 437 bytes, at most 79 of them.
struct Cp437Line {
  std::array<char, 79> bytes{};
  std::size_t length = 0;

  constexpr std::string_view Text() const { return {bytes.data(), length}; }
};

// The code page 437 byte of each box-drawing glyph the pages are drawn with.
consteval std::uint8_t Cp437Byte(char32_t glyph) {
  struct Glyph {
    char32_t unicode;
    std::uint8_t code;
  };
  constexpr std::array<Glyph, 13> kGlyphs{{{U'│', 179},
                                           {U'║', 186},
                                           {U'╗', 187},
                                           {U'╝', 188},
                                           {U'┐', 191},
                                           {U'└', 192},
                                           {U'─', 196},
                                           {U'┼', 197},
                                           {U'╚', 200},
                                           {U'╔', 201},
                                           {U'═', 205},
                                           {U'┌', 218},
                                           {U'·', 250}}};
  if (glyph < 0x80) return static_cast<std::uint8_t>(glyph);
  for (const Glyph& known : kGlyphs) {
    if (known.unicode == glyph) return known.code;
  }
  throw std::invalid_argument("a glyph with no code page 437 byte");
}

// Turns a line drawn with the glyphs themselves into its bytes while the
// program is compiled, so the page can be read in the source as it shows on
// screen, and a glyph without a byte, or a line that is too long, does not
// compile.
consteval Cp437Line DrawnLine(std::u8string_view picture) {
  Cp437Line line;
  for (std::size_t i = 0; i < picture.size();) {
    const auto lead = static_cast<char32_t>(picture[i]);
    const auto next = [&](std::size_t at) {
      return static_cast<char32_t>(picture.at(i + at)) & 0x3F;
    };
    char32_t glyph = lead;
    std::size_t length = 1;
    if (lead >= 0xE0) {
      glyph = (lead & 0x0F) << 12 | next(1) << 6 | next(2);
      length = 3;
    } else if (lead >= 0xC0) {
      glyph = (lead & 0x1F) << 6 | next(1);
      length = 2;
    }
    line.bytes.at(line.length++) = static_cast<char>(Cp437Byte(glyph));
    i += length;
  }
  return line;
}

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
