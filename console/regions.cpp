/*
 * Selects and clears the screen's bands, writes text with inline markup and holds output back
 * while an error is pending. WriteMarkup sends its characters through the guarded writers and
 * calls TestOutput after them, which raises a pending error as a runtime error; PutMarkupOnRow
 * pokes cells directly instead. Both share WriteHighlightToggle, and savedAttribute_ is a single
 * slot, so reverse video does not nest.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace formpad {
namespace {

bool IsHighlightToggle(std::string_view text, std::size_t at) {
  return text[at] == '\\' && at + 1 < text.size() && text[at + 1] == '!';
}

}  // namespace

void Console::SelectRegion(ScreenRegion region) {
  const RegionRect& rect = RegionOf(region);
  Screen().SetWindow(rect.left, rect.top, rect.right, rect.bottom);
}

void Console::ClearRegion(ScreenRegion region) {
  SelectRegion(region);
  Screen().ClearWindow();
}

// Swaps the two three-bit colours and drops the intensity and blink bits: 0x1F becomes 0x71.
void Console::ReverseVideoOn() {
  savedAttribute_ = Screen().Attribute();
  const int attribute = savedAttribute_;
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  Screen().SetAttribute(static_cast<std::uint8_t>(foreground << 4 | background));
}

void Console::ReverseVideoOff() {
  Screen().SetAttribute(savedAttribute_);
}

// Flips bit 7 only, so a second call undoes the first.
void Console::ToggleBlink() {
  Screen().SetAttribute(Screen().Attribute() ^ 0x80);
}

// IntensityMode reads the segment stored here, not the video mode, so a change of mode needs this
// run again.
void Console::DetectVideoSegment() {
  std::uint16_t& segment = platform_.pcOnly.videoSegment;
  segment = kColourVideoSegment;
  if (Screen().VideoMode() == kMonochromeTextMode) segment = kMonochromeVideoSegment;
}

void Console::WriteMarkup(int column, int row, MarkupStyle style, std::string_view text) {
  savedAttribute_ = Screen().Attribute();
  TextScreen& screen = Screen();
  screen.GoToXY(column == 0 ? screen.WhereX() : column, row == 0 ? screen.WhereY() : row);
  const bool intensityMode = IntensityMode(style);
  bool highlighted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The null after the last character matches no markup, so a closing backslash is written as
    // itself.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (text[i] == '\\' && next == '@') {
      EndLine();
      TestOutput();
      ++i;
    } else if (IsHighlightToggle(text, i)) {
      highlighted = !highlighted;
      WriteHighlightToggle(highlighted, intensityMode);
      ++i;
    } else {
      // A backslash before anything else is an ordinary character; the one
      // after it is looked at afresh.
      WriteChar(static_cast<std::uint8_t>(text[i]));
      TestOutput();
    }
  }
  // Ends a highlight the text left open; ReverseVideoOn may have refilled savedAttribute_, but
  // with the same unhighlighted attribute.
  screen.SetAttribute(savedAttribute_);
}

// A monochrome display has no intensity to spare: its highlight is reverse
// video whatever the style.
bool Console::IntensityMode(MarkupStyle style) const {
  return platform_.pcOnly.videoSegment != kMonochromeVideoSegment &&
         style == MarkupStyle::kIntensity;
}

// The toggles are the markup writer's own, so the row looks as written; the
// console's attributes are put back, since a row may be covered in the middle
// of anything.
RowCells Console::PutMarkupOnRow(int row, MarkupStyle style, std::string_view text) {
  // Empty glyphs blank the whole row, so a short text leaves nothing of the old one beside it.
  const RowCells covered = PutOnRow(row, {});
  TextScreen& screen = Screen();
  const std::uint8_t entryAttribute = screen.Attribute();
  const std::uint8_t entrySavedAttribute = savedAttribute_;
  const bool intensityMode = IntensityMode(style);
  bool highlighted = false;
  int column = 1;
  // A toggle takes no column, and text past the last column is dropped. No line end is recognised
  // here: \@ is poked as two characters.
  for (std::size_t i = 0; i < text.size() && column <= TextScreen::kColumns; ++i) {
    if (IsHighlightToggle(text, i)) {
      highlighted = !highlighted;
      WriteHighlightToggle(highlighted, intensityMode);
      ++i;
      continue;
    }
    screen.Poke(column++, row, Cell{static_cast<std::uint8_t>(text[i]), screen.Attribute()});
  }
  screen.SetAttribute(entryAttribute);
  savedAttribute_ = entrySavedAttribute;
  return covered;
}

void Console::WriteHighlightToggle(bool on, bool intensityMode) {
  if (intensityMode) {
    const int attribute = Screen().Attribute();
    Screen().SetAttribute(static_cast<std::uint8_t>(on ? attribute | 0x08 : attribute & ~0x08));
  } else if (on) {
    ReverseVideoOn();
  } else {
    ReverseVideoOff();
  }
}

void Console::Write(std::string_view text) {
  if (!platform_.output.Pending()) Screen().Write(text);
}

void Console::WriteChar(std::uint8_t character) {
  if (!platform_.output.Pending()) Screen().WriteChar(character);
}

void Console::EndLine() {
  if (!platform_.output.Pending()) Screen().EndLine();
}

void Console::WriteTested(std::string_view text) {
  Write(text);
  TestOutput();
}

// The error is cleared before RuntimeError, so guarded writes made while it is handled are not
// skipped.
void Console::TestOutput() {
  if (platform_.output.Pending()) {
    const int code = platform_.output.Code();
    platform_.output.Clear();
    platform_.exitChain.RuntimeError(code);
  }
}

}  // namespace formpad
