#include <gtest/gtest.h>

#include "program_fixture.h"

namespace formpad {
namespace {

using testing::Char;
using testing::Extended;
using testing::kEnterKey;
using testing::ProgramFixture;

// A program whose data region carries a mark from the first key on: a
// repaint of the data screen wipes it.
struct EditorRun : ProgramFixture {
  static constexpr int kMarkColumn = 80;
  static constexpr int kMarkRow = 22;

  // The mark is made while the editor waits for key number markAt (from 0).
  void Run(const std::vector<KeyStroke>& keys, int markAt = 0) {
    for (const KeyStroke& key : keys) pc.keys.Push(key);
    pc.keys.beforeKey = [this, markAt, waits = 0]() mutable {
      if (waits++ == markAt) pc.screen.Poke(kMarkColumn, kMarkRow, {'#', 0x07});
    };
    RunUntilKeysRunOut();
  }
  bool Repainted() const { return pc.screen.At(kMarkColumn, kMarkRow).character != '#'; }
  std::size_t Beeps() const { return pc.speaker.ToneStarts(1760).size(); }
};

const KeyStroke kUp = Extended(scan::kUp);
const KeyStroke kDown = Extended(scan::kDown);
const KeyStroke kPgUp = Extended(scan::kPgUp);
const KeyStroke kPgDn = Extended(scan::kPgDn);
const KeyStroke kCtrlPgUp = Extended(scan::kCtrlPgUp);
const KeyStroke kCtrlPgDn = Extended(scan::kCtrlPgDn);
const KeyStroke kCtrlHome = Extended(scan::kCtrlHome);
const KeyStroke kCtrlEnd = Extended(scan::kCtrlEnd);

struct MoveCase {
  const char* name;
  std::vector<KeyStroke> keys;
  int screen;
  int field;
  std::size_t beeps;
  bool repainted;  // after the first key, or after key markAt
  int markAt = 0;
};

TEST(EditorLoop, MovesBetweenFieldsAndScreens) {
  const MoveCase cases[] = {
      {"start on the payer's name", {}, 1, 3, 0, false},
      {"enter moves down", {kEnterKey}, 1, 4, 0, false},
      {"down moves down", {kDown, kDown}, 1, 5, 0, false},
      {"alt-esc moves down as enter does", {Extended(scan::kEsc)}, 1, 4, 0, false},
      {"up reaches the check boxes", {kUp, kUp}, 1, 1, 0, false},
      {"up on the void box beeps", {kUp, kUp, kUp}, 1, 1, 1, false},
      {"pgup on screen 1 goes to the void box", {kPgUp}, 1, 1, 1, false},
      {"ctrl-pgup on screen 1 too", {kDown, kCtrlPgUp}, 1, 1, 1, false},
      {"ctrl-home on screen 1", {kUp, kCtrlHome}, 1, 3, 0, false},
      {"ctrl-end on screen 1", {kCtrlEnd}, 1, 7, 0, false},
      {"down off screen 1", {kCtrlEnd, kDown}, 2, 1, 0, true},
      {"up off screen 2 lands on the payer's name", {kPgDn, kUp}, 1, 3, 0, true},
      {"pgdn twice", {kPgDn, kPgDn}, 3, 1, 0, true},
      {"ctrl-pgdn from screen 1", {kCtrlPgDn}, 3, 1, 0, true},
      {"ctrl-pgup from screen 3", {kCtrlPgDn, kCtrlPgUp}, 1, 3, 0, true},
      {"ctrl-end on screen 2", {kPgDn, kCtrlEnd}, 2, 5, 0, true},
      {"ctrl-end on screen 3", {kCtrlPgDn, kCtrlEnd}, 3, 9, 0, true},
      // The ends of the form beep and leave the screen as it is.
      {"enter on box 9", {kCtrlPgDn, kCtrlEnd, kEnterKey}, 3, 9, 1, false, 2},
      {"down on box 9", {kCtrlPgDn, kCtrlEnd, kDown}, 3, 9, 1, false, 2},
      {"pgdn on screen 3", {kCtrlPgDn, kPgDn}, 3, 9, 1, false, 1},
      {"ctrl-pgdn on screen 3", {kCtrlPgDn, kDown, kCtrlPgDn}, 3, 9, 1, false, 1},
  };
  for (const MoveCase& test : cases) {
    SCOPED_TRACE(test.name);
    EditorRun run;
    run.Run(test.keys, test.markAt);
    EXPECT_EQ(run.program.Editor().currentScreen, test.screen);
    EXPECT_EQ(run.program.Editor().currentField, test.field);
    EXPECT_EQ(run.pc.screen.CursorRow(), 4 + kFirstFieldRow + test.field - 1);
    EXPECT_EQ(run.pc.screen.CursorColumn(), kFieldColumn);
    EXPECT_EQ(run.Beeps(), test.beeps);
    EXPECT_EQ(run.Repainted(), test.repainted);
  }
}

TEST(EditorLoop, CheckBoxesTickWithAnyCharacterButSpace) {
  const std::pair<char, const char*> cases[] = {{'x', "X"}, {'?', "X"}, {' ', " "}, {'X', "X"}};
  for (const auto& [typed, stored] : cases) {
    EditorRun run;
    run.Run({kUp, Char(typed), kEnterKey});
    EXPECT_EQ(run.program.Form().values.At(1, 2).Text(), stored);
    EXPECT_EQ(run.pc.screen.At(kFieldColumn, 8).character, stored[0]);
    EXPECT_EQ(run.pc.Row(8, 34, 36), std::string("[") + stored + "]");
  }
}

// Keys that come together (a paste) and are refused sound one tone for the
// run and wait for it once; a key typed on its own keeps its tone. Each
// piece is typed by hand (nothing waiting behind its last key) or pasted.
TEST(EditorLoop, RefusedKeysThatCameTogetherSoundOneToneForTheRun) {
  struct Piece {
    bool pasted;
    std::vector<KeyStroke> keys;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::size_t beeps;
  };
  const std::vector<KeyStroke> kRefused(20000, Char('c'));  // onto a full check box
  const Case cases[] = {
      {"typed by hand, each its tone", {{false, {kUp, Char('c'), Char('c'), Char('c')}}}, 3},
      {"a paste of 20000", {{false, {kUp}}, {true, kRefused}}, 1},
      {"a paste, then one by hand", {{false, {kUp}}, {true, kRefused}, {false, {Char('c')}}}, 2},
      {"two pastes", {{false, {kUp}}, {true, kRefused}, {true, kRefused}}, 2},
      {"refused, taken, refused in one paste",
       {{false, {kUp}}, {true, {Char('c'), Char('c'), kDown, kUp, Char('c'), Char('c')}}},
       1},
      {"a paste that runs into the top of the form", {{false, {kUp}}, {true, {kUp, kUp, kUp}}}, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EditorRun run;
    for (const Piece& piece : test.pieces) {
      if (piece.pasted) {
        run.pc.keys.Paste(piece.keys);
      } else {
        for (const KeyStroke& key : piece.keys) run.pc.keys.Push(key);
      }
    }
    run.RunUntilKeysRunOut();
    EXPECT_EQ(run.Beeps(), test.beeps);
    // A short beep is 5 ms, and nothing else here waits.
    EXPECT_EQ(run.pc.speaker.nowMs, 5 * test.beeps);
  }
}

TEST(EditorLoop, KeysWithoutACommandEditTheSameFieldAgain) {
  EditorRun run;
  run.Run({Extended(scan::kF2), Extended(scan::kF), Extended(scan::kX) /* Alt-X */});
  EXPECT_EQ(run.program.Editor().currentField, 3);
  EXPECT_FALSE(run.Repainted());
  EXPECT_EQ(run.Beeps(), 0U);
}

TEST(EditorLoop, TypedValuesAreStoredFilledOutToTheirWidth) {
  EditorRun run;
  std::vector<KeyStroke> keys = {Extended(scan::kCtrlPgDn)};
  for (const char character : std::string("1,250.00")) keys.push_back(Char(character));
  keys.push_back(kEnterKey);
  keys.push_back(Extended(scan::kPgUp));
  run.Run(keys);
  EXPECT_EQ(run.program.Form().values.At(3, 1).Text(), "1,250.00    ");
  EXPECT_EQ(run.program.Editor().currentScreen, 2);
}

}  // namespace
}  // namespace formpad
