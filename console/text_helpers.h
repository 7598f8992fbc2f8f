#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace formpad {

// The text followed by as many fill characters as it lacks of width; a text
// as long as width or longer comes back unchanged, never shortened.
inline std::string PadRightWith(std::string_view text, char fill, std::uint8_t width) {
  std::string padded(text);
  if (padded.size() < width) padded.append(width - padded.size(), fill);
  return padded;
}
inline std::string PadRight(std::string_view text, std::uint8_t width) {
  return PadRightWith(text, ' ', width);
}
inline std::string PadLeftWith(std::string_view text, char fill, std::uint8_t width) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), fill) + std::string(text);
}

}  // namespace formpad
