/*
 * Draws the three-line title box from the product record, whose texts are descrambled before
 * anything is written. Each line is a left frame piece, texts, a fill and a closing frame piece,
 * and comes to 78 columns because the fill takes up what the texts leave.
 */
#include "console/console.h"
#include "console/text_helpers.h"
#include "platform/cp437.h"

namespace formpad {
namespace {

// Fill widths are unsigned differences; the record's field limits keep them above zero, at least
// 71 - 8 - 60 = 3 on the bottom line.
int Width(std::size_t width) {
  return static_cast<int>(width);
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
  const std::string topLeft = record.topLeftText.Plain();
  const std::string version = record.versionText.Plain();
  const std::string bottomLeft = record.bottomLeftText.Plain();
  const std::string bottomRight = record.bottomRightText.Plain();
  const std::string middle = record.middleText.Plain();
  const std::string alert = record.bottomRightAlert.Plain();
  const std::string topRight = record.topRightText.Plain();

  WriteTested(kTopLeft.Text());
  WriteTested(topLeft + " ");
  // For a 7-character left text the width is 64; a 46-character right text and its space then
  // leave 17 bars.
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
  // Blinking is switched around the alert alone, so the frame stays steady.
  if (!alert.empty()) ToggleBlink();
  WriteTested(right);
  if (!alert.empty()) ToggleBlink();
  WriteTested(kBottomRight.Text());
  EndLine();
  TestOutput();
}

}  // namespace formpad
