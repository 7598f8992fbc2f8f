#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace formpad {

// The text followed by as many fill characters as it lacks of width; a text
// as long as width or longer comes back unchanged, never shortened.
inline std::string PadRightWith(std::string_view text, char fill, int width) {
  std::string padded(text);
  if (std::ssize(padded) < width) padded.resize(static_cast<std::size_t>(width), fill);
  return padded;
}
inline std::string PadRight(std::string_view text, int width) {
  return PadRightWith(text, ' ', width);
}
inline std::string PadLeftWith(std::string_view text, char fill, int width) {
  return PadRightWith("", fill, width - static_cast<int>(text.size())) + std::string(text);
}

}  // namespace formpad
