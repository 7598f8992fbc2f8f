/*
 * Runs the edit of one field: EditField copies the value into a working string of fixed width,
 * reads keys until one ends the edit, then writes the text back. Each key goes to HandleCharacter
 * or, after a zero byte, to HandleExtended, and a true result from either stops the loop. The
 * handlers change the string and the cursor and redraw; the loop puts the screen cursor in place
 * before the next read. Insert mode and the toggles live outside the editor, so they outlast one
 * edit.
 */
#include "lineedit/line_editor.h"

#include <algorithm>
#include <optional>

#include "platform/key_stroke.h"

namespace formpad {
namespace {

// Tab, the ASCII punctuation and blank, the blank mark and every code from
// 128 up separate words; digits and letters make them.
bool IsWordSeparator(char character) {
  // Where char is signed, codes from 128 up would be negative and fail the test against the blank.
  const auto code = static_cast<unsigned char>(character);
  const bool digit = code >= '0' && code <= '9';
  const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
  return code == '\t' || (code >= ' ' && !digit && !letter);
}

bool IsBlank(char character) {
  return character == ' ' || character == kBlankMark;
}

}  // namespace

// One edit: where the field is on the screen, its working copy with blanks
// held as blank marks, and the 1-based cursor inside it.
struct LineEditor::Edit {
  int startColumn;
  int startRow;
  int width;
  std::string work;
  int cursor = 1;

  char& At(int position) { return work[static_cast<std::size_t>(position - 1)]; }
  // Refills at the end what it takes out, so the string keeps its width: "abcde" less position 2
  // is "acde" and a mark. The count must not run past the end, since erase would stop there but
  // append would not.
  void Remove(int position, int count) {
    work.erase(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count));
    work.append(static_cast<std::size_t>(count), kBlankMark);
  }
};

EditEnd LineEditor::EditField(FieldText& value, int width) {
  TextScreen& screen = console_.Screen();
  Edit edit{screen.WhereX(), screen.WhereY(), std::clamp(width, 1, kFieldTextCapacity), {}};
  edit.work = value.Text().substr(0, static_cast<std::size_t>(edit.width));
  edit.work.resize(static_cast<std::size_t>(edit.width), kBlankMark);
  std::replace(edit.work.begin(), edit.work.end(), ' ', kBlankMark);
  ShowWorkLine(edit);

  std::optional<EditEnd> end;
  while (!end) {
    // A handler may leave the cursor one step outside. Typing in position 10 of 10 makes it 11; it
    // comes back to 10 with a beep, and the next character lands there again.
    if (edit.cursor < 1 || edit.cursor > edit.width) {
      edit.cursor = std::clamp(edit.cursor, 1, edit.width);
      console_.ShortBeep();
    }
    screen.GoToXY(edit.startColumn + edit.cursor - 1, edit.startRow);
    const std::uint8_t character = console_.ReadChar();
    if (character != 0) {
      if (HandleCharacter(edit, character)) {
        end = character == kEnterChar ? EditEnd::Enter() : EditEnd::Esc();
      }
    } else {
      // A zero byte announces an extended key, whose scan code is the next byte.
      const std::uint8_t scanCode = console_.ReadChar();
      if (HandleExtended(edit, scanCode)) end = EditEnd::ExtendedKey(scanCode);
    }
  }

  std::replace(edit.work.begin(), edit.work.end(), kBlankMark, ' ');
  value = edit.work;
  screen.GoToXY(edit.startColumn, edit.startRow);
  console_.Write(edit.work);
  screen.GoToXY(edit.startColumn, edit.startRow);
  return *end;
}

bool LineEditor::HandleCharacter(Edit& edit, std::uint8_t character) {
  switch (character) {
    case 8:  // Backspace
      if (edit.cursor == 1) {
        console_.ShortBeep();
        return false;
      }
      edit.Remove(edit.cursor - 1, 1);
      ShowWorkLine(edit);
      --edit.cursor;
      return false;
    case 9:  // Tab
      WordRight(edit);
      return false;
    case 10:  // ^J, Ctrl-Enter
      toggles_.justifyToggle = !toggles_.justifyToggle;
      if (toggles_.justifyToggle) {
        JustifyLeft(edit);
      } else {
        JustifyRight(edit);
      }
      return false;
    case kEnterChar:
    case kEscChar:
      return true;
    case 5:   // ^E
    case 25:  // ^Y
      std::fill(edit.work.begin(), edit.work.end(), kBlankMark);
      ShowWorkLine(edit);
      edit.cursor = 1;
      return false;
    case 20:  // ^T
    case 23:  // ^W
      EraseWordRight(edit);
      return false;
    case 21:  // ^U
      ToggleCase(edit);
      return false;
    default:
      break;
  }
  if (character < 32) return false;  // control codes without a function
  const char typed = character == ' ' ? kBlankMark : static_cast<char>(character);
  if (insertMode_) {
    edit.work.insert(static_cast<std::size_t>(edit.cursor - 1), 1, typed);
    ShowWorkLine(edit);  // cuts what fell out of the last position
    edit.work.resize(static_cast<std::size_t>(edit.width));
  } else {
    // The loop has already put the screen cursor on this position, so one character is enough and
    // the line needs no redraw.
    edit.At(edit.cursor) = typed;
    console_.WriteChar(static_cast<std::uint8_t>(typed));
  }
  ++edit.cursor;
  return false;
}

bool LineEditor::HandleExtended(Edit& edit, std::uint8_t scanCode) {
  switch (scanCode) {
    case scan::kTab:  // Shift-Tab
    case scan::kCtrlLeft:
      WordLeft(edit);
      return false;
    case scan::kCtrlRight:
      WordRight(edit);
      return false;
    case scan::kLeft:
      --edit.cursor;
      return false;
    case scan::kRight:
      ++edit.cursor;
      return false;
    case scan::kHome:
      if (edit.cursor == 1) console_.ShortBeep();
      edit.cursor = 1;
      return false;
    case scan::kEnd: {
      const auto last = edit.work.find_last_not_of(kBlankMark);
      // The index counts from 0 and the cursor from 1, so adding 2 gives the position after the
      // text: "ab" puts it on 3. A full field stays on its last position.
      edit.cursor =
          last == std::string::npos ? 1 : std::min(static_cast<int>(last) + 2, edit.width);
      return false;
    }
    case scan::kIns:
      cursorShape_.ToggleInsertMode(insertMode_);
      return false;
    case scan::kDel:
      edit.Remove(edit.cursor, 1);
      ShowWorkLine(edit);
      return false;
    default:
      return true;
  }
}

void LineEditor::ShowWorkLine(const Edit& edit) {
  console_.Screen().GoToXY(edit.startColumn, edit.startRow);
  console_.Write(std::string_view(edit.work).substr(0, static_cast<std::size_t>(edit.width)));
}

// From 1 in "ab  cd" the first loop stops on 3 and the second on 5. With no further word the
// cursor ends on the last position.
void LineEditor::WordRight(Edit& edit) {
  while (!IsWordSeparator(edit.At(edit.cursor)) && edit.cursor < edit.width) ++edit.cursor;
  while (IsWordSeparator(edit.At(edit.cursor)) && edit.cursor < edit.width) ++edit.cursor;
}

void LineEditor::WordLeft(Edit& edit) {
  if (edit.cursor == 1) {
    console_.ShortBeep();
    return;
  }
  // Stepping back first lets a cursor on a word's start reach the word before: in "ab cd ef" it
  // goes from 7 to the blank at 3, then forward to 4.
  --edit.cursor;
  while (IsWordSeparator(edit.At(edit.cursor)) && edit.cursor > 1) --edit.cursor;
  while (!IsWordSeparator(edit.At(edit.cursor)) && edit.cursor > 1) --edit.cursor;
  if (IsWordSeparator(edit.At(edit.cursor))) ++edit.cursor;
}

// Takes a single separator, or the rest of a word, and the blanks after it: at 1 in "ab  cd" end
// reaches 5, and four characters go. As end can pass the width, the bound is tested before the
// character.
void LineEditor::EraseWordRight(Edit& edit) {
  int end = edit.cursor;
  if (IsWordSeparator(edit.At(end))) {
    ++end;
  } else {
    while (end <= edit.width && !IsWordSeparator(edit.At(end))) ++end;
  }
  while (end <= edit.width && IsBlank(edit.At(end))) ++end;
  edit.Remove(edit.cursor, end - edit.cursor);
  ShowWorkLine(edit);
}

void LineEditor::JustifyLeft(Edit& edit) {
  // Remove refills with marks, so an empty field would never stop showing one in front; the turn
  // limit ends the loop.
  for (int turn = 0; turn < edit.width && edit.At(1) == kBlankMark; ++turn) edit.Remove(1, 1);
  edit.cursor = 1;
  ShowWorkLine(edit);
}

void LineEditor::JustifyRight(Edit& edit) {
  const auto last = edit.work.find_last_not_of(kBlankMark);
  const int lastUsed = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
  // Puts as many marks in front as there are behind the text, and the resize cuts those behind:
  // "ab" in 6 positions gets 4.
  edit.work.insert(0, static_cast<std::size_t>(edit.width - lastUsed), kBlankMark);
  edit.work.resize(static_cast<std::size_t>(edit.width));
  const auto first = edit.work.find_first_not_of(kBlankMark);
  if (first == std::string::npos) {
    edit.cursor = edit.width;
    console_.ShortBeep();
  } else {
    edit.cursor = static_cast<int>(first) + 1;
  }
  ShowWorkLine(edit);
}

void LineEditor::ToggleCase(Edit& edit) {
  toggles_.caseToggle = !toggles_.caseToggle;
  for (char& character : edit.work) {
    // Changes ASCII letters in the whole field, wherever the cursor is; accented letters stay as
    // they are.
    if (toggles_.caseToggle && character >= 'A' && character <= 'Z') character += 'a' - 'A';
    if (!toggles_.caseToggle && character >= 'a' && character <= 'z') character -= 'a' - 'A';
  }
  ShowWorkLine(edit);
}

}  // namespace formpad
