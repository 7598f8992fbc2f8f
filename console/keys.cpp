#include <string>
#include <utility>

#include "console/console.h"

namespace formpad {

RowCells Console::PutOnRow(int row, std::string_view glyphs) {
  TextScreen& screen = Screen();
  RowCells covered;
  const std::uint8_t attribute = screen.Attribute();
  for (std::size_t at = 0; at < covered.size(); ++at) {
    const int column = static_cast<int>(at) + 1;
    covered[at] = screen.At(column, row);
    const char glyph = at < glyphs.size() ? glyphs[at] : ' ';
    screen.Poke(column, row, Cell{static_cast<std::uint8_t>(glyph), attribute});
  }
  return covered;
}

void Console::GiveBackRow(int row, const RowCells& covered) {
  for (std::size_t at = 0; at < covered.size(); ++at) {
    Screen().Poke(static_cast<int>(at) + 1, row, covered[at]);
  }
}

void Console::NoteUntilNextKey(int row, std::string glyphs) {
  note_ = Note{row, std::move(glyphs)};
}

// Only a read that will wait shows the note: the scan code a key still owes
// is no key of its own. The note is not given back if the wait ends the
// program, so the screen left behind is the one the operator saw.
std::optional<Console::CoveredRow> Console::ShowNote() {
  if (platform_.keyboard.OwesScanCode()) return std::nullopt;
  if (!note_ && companion_ != nullptr) companion_->BeforeKeyWait(*this);
  if (!note_) return std::nullopt;
  const Note note = std::move(*note_);
  note_.reset();
  return CoveredRow{note.row, PutOnRow(note.row, note.glyphs)};
}

KeyStroke Console::ReadKeyStroke() {
  const std::optional<CoveredRow> covered = ShowNote();
  const KeyStroke key = platform_.keyboard.ReadKeyStroke();
  if (covered) GiveBackRow(covered->row, covered->cells);
  return key;
}

std::uint8_t Console::ReadChar() {
  const std::optional<CoveredRow> covered = ShowNote();
  const std::uint8_t character = platform_.keyboard.ReadChar();
  if (covered) GiveBackRow(covered->row, covered->cells);
  return character;
}

std::uint8_t Console::MessageAndKey(int column, int row, MarkupStyle style, std::string_view text) {
  TextScreen& screen = Screen();
  if (column == 0) column = screen.WhereX();
  if (row == 0) row = screen.WhereY();
  WriteMarkup(column, row, style, text);
  std::uint8_t key = ReadChar();
  if (key == 0) key = ReadChar();
  screen.GoToXY(column, row);
  screen.ClearToEndOfLine();
  return key;
}

namespace {

// A signed decimal entry; anything else (a sign alone, a sign after a digit,
// two signs) reads as 0. A number beyond 16 bits is kept beyond every bound so
// that the range test refuses it.
int EntryValue(const std::string& entry) {
  std::string_view digits = entry;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  int magnitude = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return 0;
    if (magnitude < 100000) magnitude = magnitude * 10 + (digit - '0');
  }
  return negative ? -magnitude : magnitude;
}

std::uint8_t UpperCase(std::uint8_t character) {
  return character >= 'a' && character <= 'z' ? static_cast<std::uint8_t>(character - 32)
                                              : character;
}

}  // namespace

void Console::DrawNumberPrompt(std::string_view label, int low, int high, int value) {
  Screen().ClearToEndOfLine();
  WriteTested(label.substr(0, 79));
  WriteTested(" (" + std::to_string(low) + " .. " + std::to_string(high));
  WriteTested("): [" + std::to_string(value));
  WriteTested("] ");
}

NumberAnswer Console::NumberPrompt(std::string_view label, int low, int high, int digits,
                                   const CharSet& exitKeys, int value) {
  CharSet accepted = exitKeys;
  for (char digit = '0'; digit <= '9'; ++digit) accepted.set(static_cast<std::size_t>(digit));
  accepted.set(kEnterChar);
  if (digits > 1) accepted.set('+').set('-');
  const int anchorColumn = Screen().WhereX();
  const int anchorRow = Screen().WhereY();
  for (;;) {
    Screen().GoToXY(anchorColumn, anchorRow);
    DrawNumberPrompt(label, low, high, value);
    std::string entry;
    std::uint8_t key = 0;
    for (;;) {
      key = UpperCase(ReadChar());
      if (key >= 32) WriteTested(std::string(1, static_cast<char>(key)));
      if (!accepted.test(key)) {
        ErrorBuzz();
        if (key >= 32) WriteTested("\b");
        continue;
      }
      if (exitKeys.test(key)) return {value, key};
      if (key == kEnterChar) {
        if (entry.empty()) return {value, kEnterChar};
        break;
      }
      if (entry.size() < 79) entry.push_back(static_cast<char>(key));
      if (std::ssize(entry) == digits) break;
    }
    const int number = EntryValue(entry);
    if (number >= low && number <= high) return {number, key};
    ErrorBuzz();
  }
}

void Console::Tone(std::uint16_t hertz, std::uint16_t milliseconds) {
  platform_.speaker.SoundOn(hertz);
  platform_.speaker.Wait(milliseconds);
  platform_.speaker.SoundOff();
}

// A run is the keys that came together; the last of them, with nothing
// waiting after it, still belongs to it, and a key typed afresh starts anew.
bool Console::RefusalToneDue() {
  const bool cameAhead = platform_.keyboard.LastKeyCameAhead();
  const bool more = platform_.keyboard.KeyWaiting();
  if (!cameAhead) toneInRun_ = false;
  const bool due = !toneInRun_;
  toneInRun_ = more;
  return due;
}

void Console::ShortBeep() {
  if (!RefusalToneDue()) return;
  Tone(1760, 5);
}

void Console::ErrorBuzz() {
  if (!RefusalToneDue()) return;
  for (int tone = 0; tone < 4; ++tone) {
    Tone(110, 5);
    platform_.speaker.Wait(10);
  }
  Tone(110, 5);
}

}  // namespace formpad
