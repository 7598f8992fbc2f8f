#include "console/console.h"
#include "console/text_helpers.h"
#include "platform/cp437.h"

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

std::uint8_t Width(std::size_t width) {
  return static_cast<std::uint8_t>(width);
}

constexpr char kDoubleBar = Cp437Glyph(U'═');
constexpr char kDoubleSide = Cp437Glyph(U'║');
constexpr Cp437Line kTopLeft = DrawnLine(u8"╔═ ");
constexpr Cp437Line kTopRight = DrawnLine(u8" ═╗");
constexpr Cp437Line kMiddleLeft = DrawnLine(u8"║  V");
constexpr Cp437Line kBottomLeft = DrawnLine(u8"╚═ ");
constexpr Cp437Line kBottomRight = DrawnLine(u8" ═╝");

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

  WriteTested(kTopLeft.Text());
  WriteTested(topLeft + " ");
  WriteTested(PadLeftWith(" " + topRight, kDoubleBar, Width(71 - topLeft.size())));
  WriteTested(kTopRight.Text());
  EndLine();
  TestOutput();

  WriteTested(kMiddleLeft.Text());
  WriteTested(version + "     " + middle);
  WriteTested(
      PadLeftWith(std::string{kDoubleSide}, ' ', Width(69 - version.size() - middle.size())));
  EndLine();
  TestOutput();

  const std::string& right = alert.empty() ? bottomRight : alert;
  WriteTested(kBottomLeft.Text());
  WriteTested(bottomLeft + " ");
  WriteTested(PadLeftWith(" ", kDoubleBar, Width(71 - bottomLeft.size() - right.size())));
  if (!alert.empty()) ToggleBlink();
  WriteTested(right);
  if (!alert.empty()) ToggleBlink();
  WriteTested(kBottomRight.Text());
  EndLine();
  TestOutput();
}

}  // namespace formpad
