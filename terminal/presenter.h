#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text_screen.h"
#include "terminal/cell_look.h"
#include "terminal/screen_writer.h"
#include "terminal/signals.h"
#include "terminal/terminal_capabilities.h"

namespace formpad::terminal {

// What a wait does to the terminal: show the screen before it blocks, and
// redraw all of it after the terminal changed size, or after the program was
// stopped and continued, when the terminal's modes are put back first. While
// the window is too small for the screen a notice stands in its place, and a
// key typed then would act on a form the user cannot see; the one thing the
// user may do there is leave, after the program's quit question on the notice.
class Display {
 public:
  virtual ~Display() = default;
  virtual void Present() = 0;
  virtual void Resized() = 0;
  virtual void Continued() = 0;
  virtual bool SizeNoticeShown() const = 0;
  // Puts the quit question on the size notice, or takes it off again. A
  // resize takes it off too: the question is asked anew on the new notice.
  virtual void AskQuitOnNotice(bool asked) = 0;
  virtual bool QuitAskedOnNotice() const = 0;
};

// Whether the locale's character set is UTF-8 (setlocale must have run).
bool LocaleIsUtf8();

// A capability string with its padding ($<5>, $<2*/>) taken out, for bytes
// that must go out where ncurses' padding-aware output cannot be called (a
// signal handler). A terminal shows padding text as it stands.
std::string WithoutPadding(std::string_view capability);

// Why the current terminfo entry (setupterm's) cannot carry a full-screen
// program: a generic type such as "unknown", a hardcopy terminal, or one
// that cannot move its cursor. Empty when it can.
std::string UnusableTerminalReason();

// The PC's text screen shown on the terminal of standard input and output
// through ncurses: the session, the terminal's modes, the cursor and which
// cells to send; how a cell looks is CellLook's. The terminal's own screen
// stays in place after the end, and its input modes are set for reading raw
// bytes: no signals from ^C, ^Z or ^\, no flow control on ^S/^Q, no CR-to-LF
// translation. Its keyboard sends the key strings of its entry (keypad-transmit
// mode) and Alt with a key as ESC and the key. Every capability string goes
// out through ncurses, which acts on its padding. From the first screen on
// the cursor shows the mode: insert as a block, overwrite as an underline.
class Presenter final : public Display {
 public:
  // Takes over the terminal; throws std::runtime_error, with the terminal not
  // yet written to, when its type is unknown or cannot show the screen.
  Presenter(const TextScreen& screen, Signals& signals);
  ~Presenter() override;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Copies what changed since the last call to the terminal.
  void Present() override;
  // Takes the terminal's new size and redraws everything.
  void Resized() override;
  // Puts back the terminal's modes, as the start set them, and redraws
  // everything: while the program was stopped, the terminal was the shell's.
  void Continued() override;
  bool SizeNoticeShown() const override { return noticeShown_; }
  void AskQuitOnNotice(bool asked) override;
  bool QuitAskedOnNotice() const override { return noticeShown_ && quitAsked_; }
  // The terminal bell.
  void Ring();
  // Shows the last screen, gives back the cursor shape and the terminal's
  // modes (keypad, Alt keys), and leaves the cursor on column 1 below the
  // rows the program drew. Later calls do nothing.
  void Stop();

  bool Utf8() const { return utf8_; }
  // After Stop(): whether the cursor was left on a row of its own below the
  // screen (on a window of 24 or 23 rows the window scrolled up to make one),
  // or on a blank last row: row 25 of a window of just 25 rows, or the PC's
  // row 24 as the last of one of 24 or 23 where it is blank at the end.
  bool CursorLeftBelowScreen() const { return cursorLeftBelow_; }

 private:
  static constexpr int kCells = TextScreen::kColumns * TextScreen::kRows;

  // What a clear leaves in every cell.
  static constexpr Cell kClearedCell{' ', 0x07};

  void SetInputModes();
  void ReadCursorCapabilities();
  void ReadKeyboardModes();
  void Repaint();
  void DrawCells();
  void DrawRow(int row);
  bool LooksBlank(Cell cell, std::uint8_t mode) const;
  void ShowSizeNotice();
  int ShownRows() const;
  bool LeavesOutBlankRow() const;
  bool RowShown(int row) const;
  int WindowRow(int row) const;
  void ShowCursorMode();
  void PlaceCursor();
  void ShowCursorLook(CursorLook look);
  void RestoreCursor();
  void ShowCursorAfresh();
  void UpdateCrashReset();
  std::string LeaveCursorSequence() const;
  std::string RestoreModesSequence() const;
  bool TooSmall() const;
  bool EndsOnLastDrawnRow() const;
  bool ScrollsToLeave() const;
  bool LastRowBlank() const;

  const TextScreen& screen_;
  Signals& signals_;
  termios savedModes_{};
  bool stopped_ = false;
  bool cursorLeftBelow_ = false;
  bool lastRowBlankAtEnd_ = false;  // a window of 24 or 23 rows keeps its title box
  bool utf8_ = true;

  CellLook look_;
  TerminalCapabilities capabilities_;
  ScreenWriter writer_;

  // What the terminal was last given, so that a keystroke's update looks at
  // the rows it changed and not at all 2000 cells.
  std::array<Cell, kCells> shadow_{};
  bool shadowValid_ = false;
  std::uint64_t shownVersion_ = 0;
  std::array<std::uint64_t, TextScreen::kRows> shownRowVersions_{};
  std::uint8_t shownVideoMode_ = kColourTextMode;
  bool noticeShown_ = false;
  bool quitAsked_ = false;

  std::optional<CursorLook> shownLook_;  // none until the first screen is out
  bool cursorHidden_ = false;
  std::string setShape_;    // terminfo Ss, empty when missing
  std::string resetShape_;  // terminfo Se, or DECSCUSR 0 where only Ss is known

  std::string keypadOn_;       // terminfo smkx
  std::string keypadOff_;      // terminfo rmkx
  bool xtermNumLock_ = false;  // xterm's own NumLock handling (mode 1035) is switched off
};

}  // namespace formpad::terminal
