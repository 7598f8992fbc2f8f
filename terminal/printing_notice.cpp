#include "terminal/printing_notice.h"

#include <cstdint>
#include <optional>
#include <string>

#include "platform/us_keyboard.h"

namespace formpad::terminal {
namespace {

// The notice in the words and look of the program's menus: the key to press
// in reverse video, the rest as the screen's text.
struct NoticePart {
  std::string_view text;
  bool reversed;
};

// Reverse video as the console makes it: foreground and background swapped.
std::uint8_t Reversed(std::uint8_t attribute) {
  return static_cast<std::uint8_t>((attribute & 0x07) << 4 | (attribute >> 4 & 0x07));
}

}  // namespace

bool PrintingNotice::Abandon(std::string_view portName) {
  if (!shown_) Show(portName);
  return EscTyped();
}

// Keys typed in the last moment of the job are as much the job's as the rest.
void PrintingNotice::JobOver() {
  if (!shown_) return;
  EscTyped();
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    screen_.Poke(column, kRow, savedRow_[static_cast<std::size_t>(column - 1)]);
  }
  shown_ = false;
}

void PrintingNotice::Show(std::string_view portName) {
  const std::string lead = "Printing on " + std::string(portName) + " -- ";
  const NoticePart parts[] = {{lead, false}, {"Esc", true}, {" abandons", false}};
  const std::uint8_t plain = screen_.Attribute();
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    savedRow_[static_cast<std::size_t>(column - 1)] = screen_.At(column, kRow);
  }
  int column = 1;
  for (const NoticePart& part : parts) {
    const std::uint8_t attribute = part.reversed ? Reversed(plain) : plain;
    for (const char character : part.text) {
      screen_.Poke(column++, kRow, Cell{static_cast<std::uint8_t>(character), attribute});
    }
  }
  for (; column <= TextScreen::kColumns; ++column) screen_.Poke(column, kRow, Cell{' ', plain});
  shown_ = true;
}

// Takes every key typed so far: true at an Esc, the rest dropped with the bell.
bool PrintingNotice::EscTyped() {
  while (const std::optional<KeyStroke> key = input_.TypedKey()) {
    if (key->scanCode == scan::kEsc && key->character == 27) return true;
    bell_.Ring();
  }
  return false;
}

}  // namespace formpad::terminal
