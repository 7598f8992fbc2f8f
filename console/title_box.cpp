#include "console/console.h"
#include "console/text_helpers.h"

namespace formpad {

std::string Descramble(std::string_view text, std::string_view key) {
  std::string plain(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    plain[i] = static_cast<char>(text[i] ^ key[(i + 1) % key.size()]);
  }
  return plain;
}

namespace {

template <std::size_t Max>
std::string Unscrambled(const StoredText<Max>& stored) {
  return Descramble(stored.Scrambled(), kTitleKey).substr(0, Max);
}

int Width(std::size_t width) {
  return static_cast<int>(width);
}

const char kDoubleBar = Cp437(205);

}  // namespace

void Console::DrawTitleBox(const ProductRecord& record) {
  SelectRegion(ScreenRegion::kTitle);
  const std::string topLeft = Unscrambled(record.topLeftText);
  const std::string version = Unscrambled(record.versionText);
  const std::string bottomLeft = Unscrambled(record.bottomLeftText);
  const std::string bottomRight = Unscrambled(record.bottomRightText);
  const std::string middle = Unscrambled(record.middleText);
  const std::string alert = Unscrambled(record.bottomRightAlert);
  const std::string topRight = Unscrambled(record.topRightText);

  WriteTested(std::string{Cp437(201), kDoubleBar, ' '});
  WriteTested(topLeft + " ");
  WriteTested(PadLeftWith(" " + topRight, kDoubleBar, Width(71 - topLeft.size())));
  WriteTested(std::string{' ', kDoubleBar, Cp437(187)});
  EndLine();
  TestOutput();

  WriteTested(std::string{Cp437(186), ' ', ' ', 'V'});
  WriteTested(version + "     " + middle);
  WriteTested(
      PadLeftWith(std::string{Cp437(186)}, ' ', Width(69 - version.size() - middle.size())));
  EndLine();
  TestOutput();

  const std::string& right = alert.empty() ? bottomRight : alert;
  WriteTested(std::string{Cp437(200), kDoubleBar, ' '});
  WriteTested(bottomLeft + " ");
  WriteTested(PadLeftWith(" ", kDoubleBar, Width(71 - bottomLeft.size() - right.size())));
  if (!alert.empty()) ToggleBlink();
  WriteTested(right);
  if (!alert.empty()) ToggleBlink();
  WriteTested(std::string{' ', kDoubleBar, Cp437(188)});
  EndLine();
  TestOutput();
}

}  // namespace formpad
