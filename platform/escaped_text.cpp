/*
 * Walks the text one UTF-8 step at a time, copying printable characters and writing the bytes of
 * the rest as hex escapes.
 */
#include "platform/escaped_text.h"

#include <cstddef>

#include "platform/cp437.h"

namespace formpad {
namespace {

constexpr bool IsControl(char32_t character) {
  return character < 0x20 || (character >= 0x7F && character <= 0x9F);
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  for (const char character : bytes) {
    // Unsigned, so that the shift gives an index from 0 to 15.
    const auto byte = static_cast<unsigned char>(character);
    out += "\\x";
    out += kHexDigits[byte >> 4U];
    out += kHexDigits[byte & 0x0FU];
  }
}

}  // namespace

std::string EscapedText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = DecodeUtf8At(text, at);
    const std::string_view bytes = text.substr(at, step.length);
    if (step.character && !IsControl(*step.character)) {
      escaped += bytes;
    } else {
      // U+0085 leaves as \xc2\x85, a lone 0x9B as \x9b.
      AppendEscaped(escaped, bytes);
    }
    at += step.length;
  }
  return escaped;
}

}  // namespace formpad
