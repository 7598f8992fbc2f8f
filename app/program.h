#pragma once

#include <string>
#include <vector>

#include "app/editor_state.h"
#include "console/console.h"
#include "form/form_data.h"
#include "lineedit/cursor_shape.h"
#include "lineedit/line_editor.h"
#include "platform/platform.h"
#include "print/printer.h"
#include "print/printing_notice.h"

namespace formpad {

// The whole program: every piece of state it keeps for the run, built on the
// platform it is given. startMargin, 0 to kLeftMarginLimit, is the printer's
// left margin at start, which the operator may set for the run.
class Program {
 public:
  // The program's printing notice watches the platform's printer jobs for as
  // long as the program lasts.
  explicit Program(Platform platform, int startMargin = kDefaultLeftMargin);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Start-up, the editor until Quit is confirmed, then the exit handlers.
  // Returns the exit code, 0. A run-time error runs the exit handlers and
  // throws ProgramEnded.
  int Run();

  // The editor's parts, for the start-up sequence and for tests.
  void StartEditor();
  void RunEditor();
  void PaintScreen();
  void ShowCommandLine();
  void DispatchKey();
  void GoFirstField();
  void GoLastField();
  void GoPreviousScreen(bool toFirst);
  void GoNextScreen(bool toLast);
  void Quit();
  bool ConfirmQuit();
  void EraseMenu();
  void EraseScreen(int screen);
  void Mark();
  void CopyMenu();
  void HelpViewer();
  void ShowHelpPage(int page);

  // What is written to standard output when the run has ended and the
  // terminal is given back: the forms printed, those whose end is open or
  // that failed, and the transmittal totals; nothing for a run that sent
  // no form. The ports are asked once more first.
  std::vector<std::string> RunSummaryLines();

  const EditorState& Editor() const { return editor_; }
  EditorState& Editor() { return editor_; }
  const FormData& Form() const { return form_; }
  FormData& Form() { return form_; }
  Printer& PrinterInUse() { return printer_; }
  Console& ConsoleServices() { return console_; }
  CursorShapeControl& Cursor() { return cursor_; }

 private:
  void StartUp();
  void EditCurrentField();
  void ApplyCheckBoxRule();
  void DispatchExtendedKey(std::uint8_t scanCode);
  void MoveDown();
  void MoveUp();

  Platform platform_;
  Console console_;
  CursorShapeControl cursor_;
  Printer printer_;
  PrintingNotice printingNotice_;
  FormData form_;
  EditorState editor_;
  bool insertMode_ = false;
  LineEditorToggles toggles_;
  LineEditor lineEditor_;
  struct HelpState {
    int pageShown = 1;
    std::uint8_t rememberedKey = 0;
  } help_;
};

}  // namespace formpad
