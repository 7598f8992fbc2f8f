/*
 * Edits single fields with scripted keys on an in-memory PC and checks the text, cursor, beeps,
 * cells and ending key that result. The fixture offers two ways to run an edit. CursorAfter lets
 * the keys run out while the editor is still waiting, which shows the state in the middle of an
 * edit; Edit needs an ending key and returns the stored text. Insert mode and the toggles live in
 * the fixture, outside the editor, so they last from one edit to the next on the same fixture.
 */
#include <gtest/gtest.h>

#include "fakes/fake_pc.h"
#include "lineedit/line_editor.h"
#include "platform/cp437.h"

namespace formpad {
namespace {

using testing::Char;
using testing::Extended;
using testing::FakePc;
using testing::kEnterKey;
using testing::kEscKey;

constexpr int kStartColumn = 35;
// Counted inside the data region, whose first row is screen row 5; region row 5 is therefore
// screen row 9.
constexpr int kStartRow = 5;

// Takes a capital letter only. Ctrl('J') gives code 10 ('J' - 'A' + 1), and adding 32 makes the
// small letter whose scan code is borrowed.
KeyStroke Ctrl(char letter) {
  return {static_cast<std::uint8_t>(letter - 'A' + 1),
          Char(static_cast<char>(letter + 32)).scanCode};
}
// The code 8 makes this a backspace, not the scan code: the table below has code 127 with the same
// scan code, and that is stored as text.
const KeyStroke kBackspace{8, scan::kBackspace};
const KeyStroke kTab{9, scan::kTab};
// Shift-Tab shares Tab's scan code but comes as an extended key, without the code 9.
const KeyStroke kShiftTab = Extended(scan::kTab);
const KeyStroke kLeft = Extended(scan::kLeft);
const KeyStroke kRight = Extended(scan::kRight);
const KeyStroke kHome = Extended(scan::kHome);
const KeyStroke kEnd = Extended(scan::kEnd);
const KeyStroke kIns = Extended(scan::kIns);
const KeyStroke kDel = Extended(scan::kDel);
const KeyStroke kCtrlLeft = Extended(scan::kCtrlLeft);
const KeyStroke kCtrlRight = Extended(scan::kCtrlRight);

// A line editor on a PC in memory, editing at data-region row 5, column 35.
struct EditorFixture {
  // Gives each test a blank data region to edit in. Positions set afterwards count from the top of
  // that region.
  EditorFixture() { console.ClearRegion(ScreenRegion::kData); }

  // Types the keys; returns when the script runs out inside the edit.
  int CursorAfter(const std::string& text, int width, const std::vector<KeyStroke>& keys) {
    for (const KeyStroke& key : keys) pc.keys.Push(key);
    FieldText value = text;
    pc.screen.GoToXY(kStartColumn, kStartRow);
    // The exception comes when the editor asks for a key after the last one, so the cursor stays
    // exactly where it was waiting. If a key ends the edit early, nothing is thrown and the
    // expectation fails.
    EXPECT_THROW(editor.EditField(value, width), testing::ScriptExhausted)
        << "the keys ended the edit";
    // Turns the screen column into a position in the field, with 1 for its first character.
    return pc.screen.WhereX() - kStartColumn + 1;
  }
  // Types the keys and returns the stored value; lastEnd keeps what ended the edit.
  std::string Edit(const std::string& text, int width, const std::vector<KeyStroke>& keys) {
    // The last key must be one that ends the edit, or ScriptExhausted escapes to the test.
    for (const KeyStroke& key : keys) pc.keys.Push(key);
    FieldText value = text;
    pc.screen.GoToXY(kStartColumn, kStartRow);
    lastEnd = editor.EditField(value, width);
    return value.Text();
  }
  // Counts the 1760 Hz tones started, one for each beep.
  std::size_t Beeps() const { return pc.speaker.ToneStarts(1760).size(); }
  std::string Shown(int width) const {
    // Reads from the screen itself, so the region's row is moved down by 4.
    return pc.Row(kStartRow + 4, kStartColumn, kStartColumn + width - 1);
  }

  // The order of these members matters: each is built from ones declared above it, and members are
  // initialised in order of declaration.
  FakePc pc;
  Console console{pc.platform()};
  CursorShapeControl cursorShape{pc.screen, pc.pcOnly, pc.exitChain};
  LineEditorToggles toggles;
  bool insertMode = false;
  LineEditor editor{console, cursorShape, toggles, insertMode};
  EditEnd lastEnd{EditEnd::Kind::kExtendedKey, 99};
};

// The cursor and the beeps are those before Enter is pressed; the stored text is the one after it.
struct EditCase {
  const char* name;
  std::string text;
  int width;
  bool insert;
  std::vector<KeyStroke> keys;  // typed before the edit is ended with Enter
  std::string stored;           // the value after Enter, trailing blanks trimmed
  int cursor;                   // where the cursor waits after the keys
  std::size_t beeps;
};

using testing::Trimmed;

TEST(EditField, KeysChangeTextCursorAndBeepAsTheyShould) {
  // é is code 130 in code page 437. The editor does not count it as part of a word, so "abécd"
  // behaves as "ab", a separator and "cd".
  const std::string cp437Word = Cp437FromUtf8("abécd");
  // A word erase takes the rest of the word and the blanks behind it: from position 2 of "one two"
  // it removes "ne " and leaves "otwo". A character typed in the last position is stored and also
  // beeps, as the cursor cannot go further; this is why a one-character field beeps on each
  // character typed.
  const EditCase cases[] = {
      // Typing.
      {"overwrite", "hello", 5, false, {Char('J'), Char('E')}, "JEllo", 3, 0},
      {"insert", "hello", 5, true, {Char('X')}, "Xhell", 2, 0},
      {"insert on a full field drops the last",
       "abcde",
       5,
       true,
       {Char('1'), Char('2')},
       "12abc",
       3,
       0},
      {"insert at the last position", "hello", 5, true, {kEnd, Char('X')}, "hellX", 5, 1},
      {"overwrite at the last position", "ab", 2, false, {kRight, Char('z')}, "az", 2, 1},
      {"one-character field", "", 1, false, {Char('x')}, "x", 1, 1},
      {"space in a one-character field", "X", 1, false, {Char(' ')}, "", 1, 1},
      {"typed space is a blank", "abc", 3, false, {kRight, Char(' ')}, "a c", 3, 0},
      {"character 127 is text", "", 3, false, {{127, scan::kBackspace}}, "\x7F", 2, 0},
      {"codes above 127 are text",
       "",
       3,
       false,
       {{Cp437Code(U'é'), scan::kNoKey}},
       Cp437FromUtf8("é"),
       2,
       0},
      {"control codes ignored", "ab", 3, false, {Ctrl('A'), Ctrl('B')}, "ab", 1, 0},
      // Removing.
      {"backspace at 1 beeps", "abc", 3, false, {kBackspace}, "abc", 1, 1},
      {"backspace", "abcd", 4, false, {kRight, kRight, kBackspace}, "acd", 2, 0},
      {"del", "abcd", 4, false, {kRight, kDel}, "acd", 2, 0},
      {"erase line ^E", "abc", 5, false, {kRight, Ctrl('E')}, "", 1, 0},
      {"erase line ^Y", "abc", 5, false, {Ctrl('Y')}, "", 1, 0},
      {"^T on a letter", "one two", 10, false, {kRight, Ctrl('T')}, "otwo", 2, 0},
      {"^W on a blank",
       "one   two",
       10,
       false,
       {kRight, kRight, kRight, Ctrl('W')},
       "onetwo",
       4,
       0},
      {"^T on a comma", "a, b", 5, false, {kRight, Ctrl('T')}, "ab", 2, 0},
      {"^T on code 130 takes one", cp437Word, 5, false, {kRight, kRight, Ctrl('T')}, "abcd", 3, 0},
      // Moving.
      {"left at 1 beeps", "abc", 3, false, {kLeft}, "abc", 1, 1},
      {"right at the end beeps", "abc", 3, false, {kRight, kRight, kRight}, "abc", 3, 1},
      {"home at 1 beeps", "abc", 3, false, {kHome}, "abc", 1, 1},
      {"home", "abc", 3, false, {kRight, kHome}, "abc", 1, 0},
      {"end on a blank field", "", 5, false, {kEnd}, "", 1, 0},
      {"end on a full field", "abcde", 5, false, {kEnd}, "abcde", 5, 0},
      {"end after the text", "ab d", 6, false, {kEnd}, "ab d", 5, 0},
      {"tab to the next word", "one two", 10, false, {kTab}, "one two", 5, 0},
      {"tab over punctuation", "a,b c", 6, false, {kTab}, "a,b c", 3, 0},
      {"tab with no word after", "one", 6, false, {kTab}, "one", 6, 0},
      {"ctrl-right", "one two", 10, false, {kCtrlRight, kCtrlRight}, "one two", 10, 0},
      {"shift-tab at 1 beeps", "abc", 3, false, {kShiftTab}, "abc", 1, 1},
      {"ctrl-left to the word's start", "one two", 9, false, {kEnd, kCtrlLeft}, "one two", 5, 0},
      {"ctrl-left from a word's start", "one two", 9, false, {kTab, kCtrlLeft}, "one two", 1, 0},
      {"code 130 separates words", cp437Word, 5, false, {kEnd, kCtrlLeft}, cp437Word, 4, 0},
      {"no word to the left ends on 2", "  ,ab", 5, false, {kTab, kShiftTab}, "  ,ab", 2, 0},
      // Toggles: first ^J of a run justifies right, the first ^U lowers.
      {"justify right", "ab", 5, false, {Ctrl('J')}, "   ab", 4, 0},
      {"justify right then left", "  ab ", 5, false, {Ctrl('J'), kRight, Ctrl('J')}, "ab", 1, 0},
      {"justify right on a blank field", "", 5, false, {Ctrl('J')}, "", 5, 1},
      {"justify left on a blank field", "", 5, false, {Ctrl('J'), Ctrl('J')}, "", 1, 1},
      {"case lower then upper", "AbC d1", 6, false, {kRight, Ctrl('U')}, "abc d1", 2, 0},
      {"case twice", "AbC", 3, false, {Ctrl('U'), Ctrl('U')}, "ABC", 1, 0},
      // Stored as it is cut.
      {"longer than the width", "abcdefgh", 5, false, {}, "abcde", 1, 0},
  };
  for (const EditCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case runs twice on fresh fixtures, because Enter puts the cursor back on the first
    // column and so hides where the keys had left it.
    EditorFixture moved;
    moved.insertMode = test.insert;
    EXPECT_EQ(moved.CursorAfter(test.text, test.width, test.keys), test.cursor);
    EXPECT_EQ(moved.Beeps(), test.beeps);

    EditorFixture typed;
    typed.insertMode = test.insert;
    std::vector<KeyStroke> keys = test.keys;
    keys.push_back(kEnterKey);
    const std::string stored = typed.Edit(test.text, test.width, keys);
    // Checked before trimming, which would hide a value stored short of its width.
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(test.width)) << "filled out to the width";
    EXPECT_EQ(Trimmed(stored), test.stored);
    EXPECT_EQ(typed.lastEnd, EditEnd::Enter());
    EXPECT_EQ(typed.pc.screen.WhereX(), kStartColumn) << "the cursor back on the first column";
    // Compared with its blanks, so a blank mark left behind in the field would fail here.
    EXPECT_EQ(typed.Shown(test.width), stored) << "the field shown as stored";
  }
}

TEST(EditField, EndingKeysAndWhatTheyReport) {
  // An extended key with no scan code counts as Esc, and Alt-Esc as Enter; the other extended keys
  // report their own scan code.
  const std::pair<KeyStroke, EditEnd> cases[] = {
      {kEnterKey, EditEnd::Enter()},
      {kEscKey, EditEnd::Esc()},
      {Extended(scan::kF2), EditEnd::ExtendedKey(scan::kF2)},
      {Extended(scan::kP), EditEnd::ExtendedKey(scan::kP)},
      {Extended(scan::kUp), EditEnd::ExtendedKey(scan::kUp)},
      {Extended(scan::kCtrlHome), EditEnd::ExtendedKey(scan::kCtrlHome)},
      {Extended(scan::kCtrlPgUp), EditEnd::ExtendedKey(scan::kCtrlPgUp)},
      // Alt-Esc has Esc's scan code, which has always ended an edit as Enter.
      {Extended(scan::kEsc), EditEnd::Enter()},
      {Extended(scan::kNoKey), EditEnd::Esc()},
  };
  for (const auto& [key, end] : cases) {
    EditorFixture fixture;
    // The typed x changes the text first, so an ending that dropped the edit would give back
    // "abc". Esc stores the change as well.
    EXPECT_EQ(fixture.Edit("abc", 5, {Char('x'), key}), "xbc  ") << "every ending stores the text";
    EXPECT_EQ(fixture.lastEnd, end);
  }
}

TEST(EditField, ShowsBlankMarksOnlyWhileEditing) {
  EditorFixture fixture;
  // With no keys the edit stops at its first wait, which leaves the field as shown during editing.
  // Blanks inside the text are marked as well as those after it.
  fixture.CursorAfter("a c", 5, {});
  EXPECT_EQ(fixture.Shown(5), Cp437FromUtf8("a▒c▒▒"));
  EditorFixture done;
  done.Edit("a c", 5, {kEnterKey});
  EXPECT_EQ(done.Shown(5), "a c  ");
}

TEST(EditField, OverwriteWritesOneCellAndEveryOtherChangeTheField) {
  for (const bool insert : {false, true}) {
    EditorFixture fixture;
    fixture.insertMode = insert;
    // Once the field is shown, mark a cell that the typed character does not
    // reach: only a rewrite of the whole field gives it the normal attribute.
    const int markedColumn = kStartColumn + 3;
    fixture.pc.keys.beforeKey = [&] {
      fixture.pc.screen.Poke(markedColumn, kStartRow + 4, {'d', 0x1F});
      // The mark must be made only once. Made again at the wait after the x, it would put 0x1F
      // back and hide the rewrite that insert mode does.
      fixture.pc.keys.beforeKey = nullptr;
    };
    fixture.CursorAfter("abcde", 5, {Char('x')});
    // An insert shifts the cells to the right and rewrites the field with 0x07; an overwrite
    // touches the first cell only, so the mark in the fourth survives.
    EXPECT_EQ(fixture.pc.screen.At(markedColumn, kStartRow + 4).attribute, insert ? 0x07 : 0x1F);
  }
}

// One fixture is used for all four edits, since the toggles are what is carried over. Each toggle
// has its own turn: the two ^J before do not keep the first ^U from lowering the case.
TEST(EditField, TogglesCarryAcrossFields) {
  EditorFixture fixture;
  EXPECT_EQ(fixture.Edit("ab", 4, {Ctrl('J'), kEnterKey}), "  ab");
  EXPECT_EQ(fixture.Edit("  cd", 4, {Ctrl('J'), kEnterKey}), "cd  ") << "the second ^J of the run";
  EXPECT_EQ(fixture.Edit("Ab", 2, {Ctrl('U'), kEnterKey}), "ab");
  EXPECT_EQ(fixture.Edit("Ab", 2, {Ctrl('U'), kEnterKey}), "AB");
}

TEST(EditField, InsTogglesTheModeAndTheCursorShape) {
  EditorFixture fixture;
  EXPECT_EQ(fixture.Edit("abc", 3, {kIns, Char('x'), kEnterKey}), "xab");
  EXPECT_TRUE(fixture.insertMode);
  EXPECT_EQ(fixture.pc.screen.HardwareCursorShape(), (CursorShape{4, 7}));
  // The y is still inserted, giving "yab" with the c pushed out. Ins then returns to overwriting,
  // and z replaces the a: "yzb".
  EXPECT_EQ(fixture.Edit("abc", 3, {Char('y'), kIns, Char('z'), kEnterKey}), "yzb")
      << "the mode carries into the next field";
  EXPECT_FALSE(fixture.insertMode);
  EXPECT_EQ(fixture.pc.screen.HardwareCursorShape(), (CursorShape{6, 7}));
}

}  // namespace
}  // namespace formpad
