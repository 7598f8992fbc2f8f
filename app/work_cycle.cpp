/*
 * Carries out the commands that move field values about: erase, mark and copy. Erasing fills the
 * prior form, from which CopyMenu can later fetch a value, while Mark keeps one value for the same
 * menu. Both menus ignore keys they do not offer and end in ShowCommandLine, which also makes the
 * editor repaint the changed values.
 */
#include "app/program.h"

namespace formpad {
namespace {

// The Erase menu answers only the main keyboard's digits: the keypad's have
// other scan codes.
constexpr std::uint8_t ScanDigit(int digit) {
  // Digit 1 has scan code 2 and digit 3 has 4; the rule holds for 1 to 9.
  return static_cast<std::uint8_t>(digit + 1);
}

}  // namespace

void Program::EraseScreen(int screen) {
  for (int field = 1; field <= FieldCount(screen); ++field) {
    // The value is saved before it is cleared. Only one earlier form is kept, so erasing an empty
    // screen again puts its blanks into the prior form.
    form_.prior.At(screen, field) = form_.values.At(screen, field);
    form_.values.At(screen, field) = "";
  }
  editor_.currentScreen = screen;
  GoFirstField();
}

void Program::EraseMenu() {
  console_.ClearRegion(ScreenRegion::kStatus);
  console_.WriteMarkup(MarkupStyle::kReverse,
                       R"(\! E\!rase all or screen \! 1\!  \! 2\!  \! 3\!  \!Esc\!-exit)");
  for (;;) {
    const std::uint8_t scanCode = console_.ReadKeyStroke().scanCode;
    if (scanCode == scan::kE) {
      // EraseScreen moves the editor to the screen it erases, so counting down leaves it on screen
      // 1.
      for (int screen = kScreenCount; screen >= 1; --screen) EraseScreen(screen);
      break;
    }
    if (scanCode >= ScanDigit(1) && scanCode <= ScanDigit(kScreenCount)) {
      EraseScreen(scanCode - 1);
      break;
    }
    if (scanCode == scan::kEsc) break;
  }
  ShowCommandLine();
}

void Program::Mark() {
  form_.markedLine = form_.values.At(editor_.currentScreen, editor_.currentField);
}

// The two source texts go into the prompt as they are, so markup inside them
// acts as markup.
void Program::CopyMenu() {
  const FieldText& prior = form_.prior.At(editor_.currentScreen, editor_.currentField);
  console_.ClearRegion(ScreenRegion::kStatus);
  console_.WriteMarkup(MarkupStyle::kReverse,
                       R"(\! C\!opy marked line: ")" + form_.markedLine.Text() + R"("\@)");
  console_.WriteMarkup(MarkupStyle::kReverse,
                       R"(   or prior \! F\!orm: ")" + prior.Text() + R"("  or \!Esc\!)");
  FieldText& value = form_.values.At(editor_.currentScreen, editor_.currentField);
  const auto length =
      static_cast<std::size_t>(FieldLength(editor_.currentScreen, editor_.currentField));
  for (;;) {
    const std::uint8_t scanCode = console_.ReadKeyStroke().scanCode;
    if (scanCode == scan::kC) {
      // The marked value may come from a longer field, so it is cut to fit: a check box takes its
      // first character only. An empty text gives an empty value.
      value = form_.markedLine.Text().substr(0, length);
      break;
    }
    if (scanCode == scan::kF) {
      value = prior.Text().substr(0, length);
      break;
    }
    if (scanCode == scan::kEsc) break;
  }
  ShowCommandLine();
}

}  // namespace formpad
