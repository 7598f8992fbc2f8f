#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/product_version.h"

namespace formpad {

// The key the product texts are scrambled with. It keeps the texts from
// showing in a plain dump of the program; it protects nothing, and a terminal
// shows only the plain texts.
inline constexpr std::string_view kTitleKey = "Qx7#pLm2@Zr9";

// The keyed XOR of the title texts. Each text starts again at the key's
// second character; XOR is its own inverse, so this also scrambles.
constexpr char ScrambledCharacter(char character, std::size_t at, std::string_view key) {
  return static_cast<char>(character ^ key[(at + 1) % key.size()]);
}
inline std::string Descramble(std::string_view text, std::string_view key) {
  std::string plain(text);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = ScrambledCharacter(plain[i], i, key);
  return plain;
}

// A text as the record stores it: a plain length byte and the scrambled
// characters, with room for its maximum length.
template <std::size_t Max>
struct StoredText {
  std::uint8_t length = 0;
  std::array<char, Max> characters{};

  // A length byte beyond the room is read as the room: a text is cut to its
  // field's maximum.
  std::string_view Scrambled() const {
    return {characters.data(), std::min<std::size_t>(length, Max)};
  }
  std::string Plain() const { return Descramble(Scrambled(), kTitleKey); }
};

template <std::size_t Max>
consteval StoredText<Max> ScrambledText(std::string_view plain) {
  if (plain.size() > Max) throw "title text longer than its field";
  StoredText<Max> stored;
  stored.length = static_cast<std::uint8_t>(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    stored.characters[i] = ScrambledCharacter(plain[i], i, kTitleKey);
  }
  return stored;
}

// What the title box shows after its "V": the major and minor numbers of a
// major.minor.patch version, so a bug-fix release keeps the title box as it is.
constexpr std::string_view TitleVersion(std::string_view version) {
  const std::size_t firstDot = version.find('.');
  if (firstDot == std::string_view::npos) return version;
  return version.substr(0, version.find('.', firstDot + 1));
}

struct ProductRecord {
  StoredText<8> topLeftText;
  StoredText<4> versionText;
  StoredText<8> bottomLeftText;
  StoredText<60> bottomRightText;
  StoredText<60> middleText;
  StoredText<60> bottomRightAlert;  // shown blinking instead of bottomRightText when set
  StoredText<60> topRightText;
  std::array<std::uint8_t, 6> reserved{};
};

inline constexpr ProductRecord kProductRecord{
    ScrambledText<8>("formpad"),
    ScrambledText<4>(TitleVersion(kProductVersion)),
    ScrambledText<8>("Linux"),
    ScrambledText<60>("80x24 terminal, printers LPT1 to LPT3"),
    ScrambledText<60>("Fills in and prints miscellaneous-income information returns"),
    ScrambledText<60>(""),
    ScrambledText<60>("Keyboard-only form filler for preprinted forms"),
};

}  // namespace formpad
