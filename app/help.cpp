/*
 * Shows the help pages and turns them by key until the operator leaves. HelpViewer owns the loop
 * and ShowHelpPage draws one page; they share help_, where the page on show and the last key
 * decide whether the viewer turns, stays or returns. The caller restores the command line and so
 * the data screen.
 */
#include <string>

#include "app/help_pages.h"
#include "app/program.h"
#include "platform/cp437.h"

namespace formpad {
namespace {

constexpr char kCorner = Cp437Glyph(U'┌');
constexpr char kBar = Cp437Glyph(U'─');
constexpr char kEndCorner = Cp437Glyph(U'┐');
constexpr std::size_t kTitleWidth = 79;

std::string TitleOf(std::string_view name) {
  std::string title =
      std::string(1, kCorner) + std::string(4, kBar) + " " + std::string(name) + " ";
  // A glyph is one byte here, so size() counts columns. For "Notes" the title is 12 long, 66 bars
  // bring it to 78 and the corner makes 79. A name longer than 71 would make the unsigned count
  // wrap round.
  title.append(kTitleWidth - 1 - title.size(), kBar);
  return title + kEndCorner;
}

bool IsHelpKey(std::uint8_t scanCode) {
  switch (scanCode) {
    case scan::kEsc:
    case scan::kSpace:
    case scan::kF1:
    case scan::kUp:
    case scan::kPgUp:
    case scan::kDown:
    case scan::kPgDn:
      return true;
    default:
      return false;
  }
}

}  // namespace

void Program::ShowHelpPage(int page) {
  const HelpPage& help = HelpPageAt(page);
  console_.ClearRegion(ScreenRegion::kData);
  console_.WriteMarkup(MarkupStyle::kReverse, "\\!" + TitleOf(help.name) + "\\!\\@");
  const auto writeLine = [this](std::string_view text) {
    console_.Write("  ");
    console_.Write(text);
    console_.EndLine();
  };
  if (page == 3) {
    console_.EndLine();
    writeLine(std::string(kArrowKeys) + " move the cursor one line or character at a time.");
    console_.EndLine();
    writeLine(std::string(kWordRightKey) + " or Tab       - move right to next word");
    writeLine(std::string(kWordLeftKey) + " or Shift-Tab - move left to prior word");
  }
  for (const Cp437Line& line : help.body) writeLine(line.Text());
  console_.ClearRegion(ScreenRegion::kStatus);
  console_.WriteMarkup(1, 1, MarkupStyle::kReverse, help.footer.Text());
  help_.pageShown = page;
  help_.rememberedKey = 0;
}

void Program::HelpViewer() {
  ShowHelpPage(1);
  for (;;) {
    std::uint8_t key = 0;
    do {
      key = console_.ReadKeyStroke().scanCode;
    } while (!IsHelpKey(key));
    help_.rememberedKey = key;
    const bool back = key == scan::kUp || key == scan::kPgUp;
    const bool forward =
        key == scan::kDown || key == scan::kPgDn || key == scan::kSpace || key == scan::kF1;
    // No key is in both groups, so one key turns at most one page, and the range tests keep the
    // number passed to HelpPageAt within 1 to kHelpPageCount.
    if (back && help_.pageShown > 1) ShowHelpPage(help_.pageShown - 1);
    if (forward && help_.pageShown < kHelpPageCount) ShowHelpPage(help_.pageShown + 1);
    // Showing a page forgets the key, so the F1 that turns to the last page
    // does not also leave it.
    if (help_.rememberedKey == scan::kEsc) return;
    if (help_.rememberedKey == scan::kF1 && help_.pageShown == kHelpPageCount) return;
  }
}

}  // namespace formpad
