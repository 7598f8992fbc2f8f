#include "console/console.h"
#include "console/text_helpers.h"

namespace formpad {
namespace {

int Width(std::size_t width) {
  return static_cast<int>(width);
}

const char kDoubleBar = Cp437(205);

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
