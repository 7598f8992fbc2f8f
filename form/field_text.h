#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace formpad {

// A text of single-byte code page 437 characters with a maximum length:
// assigning a longer text keeps its first Capacity characters.
template <std::size_t Capacity>
class BoundedText {
 public:
  BoundedText() = default;
  // Implicit on purpose: every text assigned to a bounded text is cut the same way.
  BoundedText(std::string_view text) : text_(text.substr(0, Capacity)) {}        // NOLINT
  BoundedText(const char* text) : BoundedText(std::string_view(text)) {}         // NOLINT
  BoundedText(const std::string& text) : BoundedText(std::string_view(text)) {}  // NOLINT

  const std::string& Text() const { return text_; }
  bool Empty() const { return text_.empty(); }

  friend bool operator==(const BoundedText&, const BoundedText&) = default;

 private:
  std::string text_;
};

inline constexpr int kFieldTextCapacity = 40;
using FieldText = BoundedText<kFieldTextCapacity>;

}  // namespace formpad
