#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/text_screen.h"
#include "terminal/signals.h"

// ncurses' screen type, named here so that its macros stay out of every
// file that includes this one.
struct screen;

namespace formpad::terminal {

// What a wait does to the terminal: show the screen before it blocks, and
// redraw all of it after the terminal changed size.
class Display {
 public:
  virtual ~Display() = default;
  virtual void Present() = 0;
  virtual void Resized() = 0;
};

// How one attribute byte looks on a terminal: video attributes, and, when the
// terminal's default colours will not do, the PC palette colours (foreground
// 0-15, background 0-7) to draw it in.
struct CellStyle {
  bool reverse = false;
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool invisible = false;
  bool coloured = false;
  int foreground = 7;
  int background = 0;

  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// The attribute the program starts with (07h) keeps the terminal's own
// colours, and its reverse (70h) is reverse video, so the screen fits the
// user's terminal; other combinations need colours, or reverse video where
// the background is the lighter of the two when the terminal has none.
// Monochrome mode (7) knows only normal, underline, reverse and invisible.
CellStyle StyleFor(std::uint8_t attribute, std::uint8_t videoMode, bool terminalHasColours);

// The curses colour number of PC palette colour 0-15. The PC counts blue as
// 1 and red as 4, curses the other way round; bright colours need a terminal
// with 16 of them and fall back to their dark half otherwise.
short CursesColour(int pcColour, int terminalColours);

enum class CursorLook { kHidden, kBlock, kUnderline };

// A shape of three scan lines or more is the insert cursor and shows as a
// block; a shorter one is the usual underline. Bit 5 of the start line, or a
// start below the end, switches the PC's cursor off.
CursorLook LookOf(CursorShape shape);

// Whether the locale's character set is UTF-8 (setlocale must have run).
bool LocaleIsUtf8();

// The PC's text screen shown on the terminal of standard input and output
// through ncurses. The terminal's own screen stays in place after the end,
// and its input modes are set for reading raw bytes: no signals from ^C, ^Z
// or ^\, no flow control on ^S/^Q, no CR-to-LF translation.
class Presenter final : public Display {
 public:
  // Takes over the terminal; throws std::runtime_error when its type is unknown.
  Presenter(const TextScreen& screen, Signals& signals);
  ~Presenter() override;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Copies what changed since the last call to the terminal.
  void Present() override;
  // Takes the terminal's new size and redraws everything.
  void Resized() override;
  // The terminal bell.
  void Ring();
  // Shows the last screen, gives back the cursor shape and the terminal's
  // modes, and leaves the cursor below the screen. Later calls do nothing.
  void Stop();

  bool Utf8() const { return utf8_; }
  // After Stop(): whether the cursor was left on a row of its own below the
  // screen, or (on a terminal of just 25 rows) on the screen's last row.
  bool CursorLeftBelowScreen() const { return cursorLeftBelow_; }

 private:
  static constexpr int kCells = TextScreen::kColumns * TextScreen::kRows;

  void LeaveAlternateScreen();
  void SetInputModes();
  void SetUpColours();
  void ReadCursorCapabilities();
  void Repaint();
  void DrawCells();
  void DrawCell(int column, int row, Cell cell);
  short PairFor(int foreground, int background);
  void ShowSizeNotice();
  void PlaceCursor();
  void ShowCursorLook(CursorLook look);
  void RestoreCursor();
  void UpdateCrashReset();
  std::string LeaveCursorSequence() const;
  bool TooSmall() const;

  const TextScreen& screen_;
  Signals& signals_;
  ::screen* terminal_ = nullptr;
  termios savedModes_{};
  bool stopped_ = false;
  bool cursorLeftBelow_ = false;
  bool utf8_ = true;

  bool colours_ = false;
  int colourCount_ = 0;
  int pairCount_ = 0;
  short nextPair_ = 1;
  // Curses pair per curses foreground (16) and background (8); 0 until made,
  // -1 where the terminal ran out of pairs.
  std::array<short, 16 * 8> pairs_{};
  std::array<wchar_t, 256> glyphs_{};

  std::array<Cell, kCells> shadow_{};
  bool shadowValid_ = false;
  std::uint64_t shownVersion_ = 0;
  std::uint8_t shownVideoMode_ = kColourTextMode;
  bool noticeShown_ = false;

  CursorShape startShape_{};
  bool shapeTaken_ = false;  // the program's shape is shown, not the terminal's own
  CursorLook shownLook_ = CursorLook::kUnderline;
  bool cursorHidden_ = false;
  std::string setShape_;    // terminfo Ss, empty when missing
  std::string resetShape_;  // terminfo Se, or DECSCUSR 0 where only Ss is known
};

}  // namespace formpad::terminal
