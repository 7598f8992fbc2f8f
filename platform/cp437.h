#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace formpad {

// Code page 437 as the PC's screen shows it: codes 1-31 and 127 are glyphs
// too (smileys, arrows, the house), not control characters. Code 0 shows as a
// blank cell, so it comes back as U+0020; a terminal must never be handed NUL.
// This is the program's one table of the code page; every text drawn in the
// source with glyphs is turned into its bytes through it.
namespace cp437_table {

// clang-format off
inline constexpr std::array<char32_t, 256> kUnicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// One character per code. Box drawing becomes + - |, shades and blocks #,
// accented letters their base letter; the rest '?' unless a look-alike is
// obvious (+- for the plus-minus sign, o for the degree sign). '_' stands
// for '?' here, since "??" followed by some characters is a trigraph to older
// compilers and draws a warning from newer ones.
inline constexpr std::string_view kControlStandIns = " ______*_o_____*><|!__-|^v><+-^v";
inline constexpr std::string_view kHighStandIns =
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao_--__!<>"
    "###|++++++|+++++" "++++-++++++++-++" "+++++++++++#####"
    "as____u_________" "=+><__/~o.._n2# ";
// clang-format on
static_assert(kControlStandIns.size() == 32 && kHighStandIns.size() == 128);
static_assert(kControlStandIns.size() == 32 && kHighStandIns.size() == 128);

struct ReverseEntry {
  char32_t character;
  std::uint8_t code;
};

// Characters with no glyph of their own that a PC showed with a neighbour's.
inline constexpr std::array<ReverseEntry, 5> kAliases = {{
    {0x0000, 0},    // NUL is what code 0 really is
    {0x03B2, 225},  // beta, drawn as the sharp s
    {0x03BC, 230},  // mu, drawn as the micro sign
    {0x2126, 234},  // ohm sign, drawn as omega
    {0x2211, 228},  // n-ary sum, drawn as capital sigma
}};

// Sorted by character for the reverse lookup. Code 0 is left out: it shares
// the blank with code 32, and a typed space must come back as 32.
inline constexpr auto kReverse = [] {
  std::array<ReverseEntry, 255 + kAliases.size()> entries{};
  std::size_t count = 0;
  for (std::size_t code = 1; code < kUnicode.size(); ++code) {
    entries[count++] = {kUnicode[code], static_cast<std::uint8_t>(code)};
  }
  for (const ReverseEntry& alias : kAliases) entries[count++] = alias;
  std::sort(entries.begin(), entries.end(),
            [](ReverseEntry a, ReverseEntry b) { return a.character < b.character; });
  return entries;
}();

static_assert(std::adjacent_find(kReverse.begin(), kReverse.end(),
                                 [](ReverseEntry a, ReverseEntry b) {
                                   return a.character == b.character;
                                 }) == kReverse.end(),
              "two codes claim the same character");

}  // namespace cp437_table

constexpr char32_t Cp437ToUnicode(std::uint8_t code) {
  return cp437_table::kUnicode[code];
}

// The code page 437 byte that shows this character, if there is one. Besides
// the table's own glyphs, U+0000 gives 0 and a few look-alikes (Greek beta,
// micro sign's twin mu, ohm sign, n-ary sum) give the glyph a PC used for them.
constexpr std::optional<std::uint8_t> UnicodeToCp437(char32_t character) {
  using cp437_table::kReverse;
  const auto* found = std::lower_bound(
      kReverse.begin(), kReverse.end(), character,
      [](cp437_table::ReverseEntry entry, char32_t wanted) { return entry.character < wanted; });
  if (found == kReverse.end() || found->character != character) return std::nullopt;
  return found->code;
}

// A readable ASCII stand-in for terminals that cannot show Unicode: "+" for
// corners, "-" and "|" for lines, "^" "v" "<" ">" for arrows, "#" for shades.
constexpr char Cp437AsciiStandIn(std::uint8_t code) {
  if (code >= 32 && code < 127) return static_cast<char>(code);
  if (code == 127) return '?';
  const char standIn =
      code < 32 ? cp437_table::kControlStandIns[code] : cp437_table::kHighStandIns[code - 128u];
  return standIn == '_' ? '?' : standIn;
}

// The sides of its cell that a box-drawing glyph's lines reach, for a
// terminal that can draw single lines but not the code page's own glyphs.
// Double and mixed lines count as lines.
struct BoxArms {
  bool up = false;
  bool down = false;
  bool left = false;
  bool right = false;

  friend constexpr bool operator==(const BoxArms&, const BoxArms&) = default;
};

namespace cp437_table {

inline constexpr std::uint8_t kFirstBoxCode = 179;  // │
inline constexpr std::uint8_t kLastBoxCode = 218;   // ┌

// Up, down, left, right for each of the codes from │ to ┌, in code order.
inline constexpr std::array<std::string_view, kLastBoxCode - kFirstBoxCode + 1> kBoxArms = {
    "ud",  "udl", "udl",  "udl",  "dl",   "dl",   "udl", "ud",   // │ ┤ ╡ ╢ ╖ ╕ ╣ ║
    "dl",  "ul",  "ul",   "ul",   "dl",   "ur",   "ulr", "dlr",  // ╗ ╝ ╜ ╛ ┐ └ ┴ ┬
    "udr", "lr",  "udlr", "udr",  "udr",  "ur",   "dr",  "ulr",  // ├ ─ ┼ ╞ ╟ ╚ ╔ ╩
    "dlr", "udr", "lr",   "udlr", "ulr",  "ulr",  "dlr", "dlr",  // ╦ ╠ ═ ╬ ╧ ╨ ╤ ╥
    "ur",  "ur",  "dr",   "dr",   "udlr", "udlr", "ul",  "dr",   // ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌
};

}  // namespace cp437_table

constexpr std::optional<BoxArms> Cp437BoxArms(std::uint8_t code) {
  using cp437_table::kFirstBoxCode;
  if (code < kFirstBoxCode || code > cp437_table::kLastBoxCode) return std::nullopt;
  const std::string_view arms = cp437_table::kBoxArms[code - kFirstBoxCode];
  const auto has = [arms](char side) { return arms.find(side) != std::string_view::npos; };
  return BoxArms{has('u'), has('d'), has('l'), has('r')};
}

// What a UTF-8 step found: a character; the start of one that the text
// ends before it is whole (a reader of a stream waits for the rest); or a
// stretch of bytes that starts none.
enum class Utf8Kind : std::uint8_t { kCharacter, kIncomplete, kInvalid };

// One character of a UTF-8 text and the number of bytes it took; nothing for
// a stretch of bytes that starts no character.
struct Utf8Step {
  std::optional<char32_t> character;
  std::size_t length = 1;
  Utf8Kind kind = Utf8Kind::kCharacter;
};

// Decodes the character that starts at text[at], strictly: a stray
// continuation byte or an impossible lead byte is a stretch of one, a sequence
// cut short is one up to where it stops, and an over-long form, a surrogate or
// a number beyond Unicode is one of its whole length. Texts from outside the
// program (a spooler's message, a terminal's bytes) may hold any of them. A
// sequence the text ends inside is incomplete; a text that is whole takes it
// as a stretch that starts no character.
template <typename Char>
constexpr Utf8Step DecodeUtf8At(std::basic_string_view<Char> text, std::size_t at) {
  const auto byteAt = [&](std::size_t offset) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[at + offset]));
  };
  using enum Utf8Kind;
  const char32_t lead = byteAt(0);
  if (lead < 0x80) return {lead, 1, kCharacter};
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return {std::nullopt, 1, kInvalid};
  }
  char32_t character = lead & (0x7Fu >> length);
  for (std::size_t offset = 1; offset < length; ++offset) {
    if (at + offset >= text.size()) return {std::nullopt, offset, kIncomplete};
    if ((byteAt(offset) & 0xC0) != 0x80) return {std::nullopt, offset, kInvalid};
    character = character << 6 | (byteAt(offset) & 0x3F);
  }
  if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
    return {std::nullopt, length, kInvalid};
  }
  return {character, length, kCharacter};
}

// The code of one glyph, for a constant written as the glyph it shows:
// Cp437Code(U'▒'). A glyph the code page lacks does not compile.
consteval std::uint8_t Cp437Code(char32_t glyph) {
  const std::optional<std::uint8_t> code = UnicodeToCp437(glyph);
  if (!code) throw std::invalid_argument("a glyph with no code page 437 byte");
  return *code;
}

// The same as a character of a text.
consteval char Cp437Glyph(char32_t glyph) {
  return static_cast<char>(Cp437Code(glyph));
}

// One line of a screen in code page 437 bytes, at most 79 of them.
struct Cp437Line {
  std::array<char, 79> bytes{};
  std::size_t length = 0;

  constexpr std::string_view Text() const { return {bytes.data(), length}; }
};

// Turns a line drawn with the glyphs themselves into its bytes while the
// program is compiled, so a screen can be read in the source as it shows, and
// a glyph without a byte, or a line that is too long, does not compile.
consteval Cp437Line DrawnLine(std::u8string_view picture) {
  Cp437Line line;
  for (std::size_t at = 0; at < picture.size();) {
    const Utf8Step step = DecodeUtf8At(picture, at);
    if (!step.character) throw std::invalid_argument("a picture that is no UTF-8");
    line.bytes.at(line.length++) = Cp437Glyph(*step.character);
    at += step.length;
  }
  return line;
}

// The same at run time, for texts the tests expect: a character the code page
// lacks becomes '?', which no expected screen holds.
inline std::string Cp437FromUtf8(std::string_view utf8) {
  std::string bytes;
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Step step = DecodeUtf8At(utf8, at);
    const std::optional<std::uint8_t> code =
        step.character ? UnicodeToCp437(*step.character) : std::nullopt;
    bytes += static_cast<char>(code.value_or('?'));
    at += step.length;
  }
  return bytes;
}

// What a text of code page 437 bytes looks like, as UTF-8.
std::string Utf8FromCp437(std::string_view cp437);

}  // namespace formpad
