/*
 * Turns code page 437 bytes into UTF-8 through the table, packing the bits by hand.
 */
#include "platform/cp437.h"

namespace formpad {

std::string Utf8FromCp437(std::string_view cp437) {
  std::string utf8;
  for (const char byte : cp437) {
    const char32_t character = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    if (character < 0x80) {
      utf8 += static_cast<char>(character);
    } else if (character < 0x800) {
      utf8 += static_cast<char>(0xC0 | character >> 6);
      utf8 += static_cast<char>(0x80 | (character & 0x3F));
    } else {
      // Three bytes are enough, as the table holds nothing above 0xFFFF: 0x2592 becomes E2 96 92.
      utf8 += static_cast<char>(0xE0 | character >> 12);
      utf8 += static_cast<char>(0x80 | (character >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (character & 0x3F));
    }
  }
  return utf8;
}

}  // namespace formpad
