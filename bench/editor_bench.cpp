// How fast the editor handles typing and painting, on the PC in memory.
#include <benchmark/benchmark.h>

#include "app/program.h"
#include "fakes/fake_pc.h"
#include "lineedit/line_editor.h"

namespace formpad {
namespace {

using testing::Char;
using testing::FakePc;

// A stream of typing as an operator produces it: words, blanks, corrections
// and moves, in one 32-position field.
std::vector<KeyStroke> TypingStream(std::size_t length) {
  // The 18 keys hold two Ins strokes, so a full pass leaves insert mode as it found it.
  const std::vector<KeyStroke> pattern = {
      Char('A'),        Char('c'),       Char('m'),       Char('e'),
      Char(' '),        Char('C'),       Char('o'),       {8, scan::kBackspace},
      {0, scan::kHome}, {0, scan::kEnd}, {9, scan::kTab}, {0, scan::kCtrlLeft},
      {0, scan::kDel},  {0, scan::kIns}, Char('x'),       {0, scan::kIns},
      {20, scan::kT},   {0, scan::kLeft}};
  std::vector<KeyStroke> keys;
  keys.reserve(length);
  while (keys.size() < length) keys.push_back(pattern[keys.size() % pattern.size()]);
  // The stream need not end on a full pass: 1024 keys are 56 passes and the first 16 keys of
  // another, which still include both Ins strokes.
  return keys;
}

void BM_EditFieldTyping(benchmark::State& state) {
  const std::vector<KeyStroke> keys = TypingStream(static_cast<std::size_t>(state.range(0)));
  FakePc pc;
  Console console{pc.platform()};
  CursorShapeControl cursorShape{pc.screen, pc.pcOnly, pc.exitChain};
  LineEditorToggles toggles;
  bool insertMode = false;
  LineEditor editor{console, cursorShape, toggles, insertMode};
  for (auto _ : state) {
    // An edit uses up its keys, so they are queued afresh for each iteration with the clock
    // stopped.
    state.PauseTiming();
    for (const KeyStroke& key : keys) pc.keys.Push(key);
    // Enter ends the edit; without it EditField would run out of keys before it could return.
    pc.keys.Push(testing::kEnterKey);
    pc.speaker.events.clear();
    state.ResumeTiming();
    // Every iteration starts from the same text and cursor position, though insertMode and toggles
    // carry over.
    FieldText value = "Press function key F1 for";
    pc.screen.GoToXY(35, 5);
    benchmark::DoNotOptimize(editor.EditField(value, 32));
    benchmark::DoNotOptimize(value);
  }
  // The closing Enter is not counted among the items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EditFieldTyping)->Arg(1 << 10)->Arg(1 << 14);

void BM_PaintScreen(benchmark::State& state) {
  FakePc pc;
  Program program{pc.platform()};
  // StartEditor loads the sample form, so the painted fields have values.
  program.StartEditor();
  int screen = 0;
  for (auto _ : state) {
    // The screens take turns as 1, 2, 3 and 1 again, which makes the result an average over them.
    program.Editor().currentScreen = screen++ % 3 + 1;
    program.PaintScreen();
    benchmark::DoNotOptimize(pc.screen.Version());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaintScreen);

}  // namespace
}  // namespace formpad
