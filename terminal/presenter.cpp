#include "terminal/presenter.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Functions rather than macros: ncurses' move() and refresh() macros would
// clash with ordinary C++ names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

#include "platform/escaped_text.h"
#include "terminal/terminal_capabilities.h"

namespace formpad::terminal {
namespace {

constexpr int kColumns = TextScreen::kColumns;
constexpr int kRows = TextScreen::kRows;
// The PC's row 25 belongs to no region and nothing is ever drawn there, so a
// window of 24 rows, the usual size of a new terminal, shows all of the form.
// Row 4, between the title box and the data screen, is blank in every state
// of the program too, so a window of 23 rows (tmux's pane in a new terminal,
// its status line taking the last) shows all of it without that row as well.
constexpr int kLastDrawnRow = kRows - 1;
constexpr int kBlankRow = 4;
constexpr int kLeastRows = kRows - 2;

// Unchanged cells between two changed ones that are sent again rather than
// moved past (see DrawRow).
constexpr int kBridgedCells = 3;

// DECSCUSR arguments.
constexpr int kSteadyBlock = 2;
constexpr int kSteadyUnderline = 4;
// Where an entry can set the cursor's shape but names no way back.
constexpr const char* kTerminalsOwnCursor = "\033[0 q";

// xterm's default sends Alt with a letter as the letter with bit 8 set,
// which arrives as another character (Alt-p as U+00F0 in a UTF-8 locale) and
// is typed into the field. "Meta sends escape" (mode 1036) makes it ESC and
// the letter, as every other terminal sends it. The terminal's own setting
// is saved first (XTSAVE) and given back at the end (XTRESTORE); terminals
// that do not know the mode ignore all three.
constexpr const char* kAltSave = "\033[?1036s";
constexpr const char* kAltSendsEscape = "\033[?1036h";
constexpr const char* kAltRestore = "\033[?1036r";
// With NumLock on, xterm's keypad sends plain digits whatever the keypad
// mode, so the keypad's 1 could not be told from the top row's. With xterm's
// own NumLock handling (mode 1035) off, the keypad keeps to keypad-transmit
// mode and sends ESC O q. The mode is xterm's alone.
constexpr const char* kXtermNumLockSave = "\033[?1035s";
constexpr const char* kXtermNumLockOff = "\033[?1035l";
constexpr const char* kXtermNumLockRestore = "\033[?1035r";

std::string TerminalType() {
  const char* type = std::getenv("TERM");
  return type == nullptr ? std::string() : std::string(type);
}

constexpr const char* kHardcopyReason = "it is a hardcopy terminal";

// The type is the user's own text, on its way to their terminal.
std::runtime_error CannotUse(const std::string& reason) {
  return std::runtime_error("cannot use the terminal type \"" + EscapedText(TerminalType()) + "\"" +
                            (reason.empty() ? "" : ": " + reason));
}

// Decided on the terminal's entry alone, before anything is written, so a
// terminal that is refused is left exactly as it was. setupterm itself turns
// down a hardcopy entry (status 1), and a generic one unless it can address
// the cursor and clear the screen. The entry stays loaded for tparm.
void LoadUsableEntry() {
  constexpr int kHardcopy = 1;
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    throw CannotUse(status == kHardcopy ? kHardcopyReason : "");
  }
  const std::string reason = UnusableTerminalReason();
  if (!reason.empty()) {
    del_curterm(cur_term);
    throw CannotUse(reason);
  }
}

TerminalCapabilities LoadedCapabilities() {
  LoadUsableEntry();
  return ReadTerminalCapabilities();
}

// The window's size as the terminal has it, else as the environment or the
// entry says, else the usual 80x24.
std::pair<int, int> WindowSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    return {size.ws_row, size.ws_col};
  }
  const auto setting = [](const char* name, const char* capability, int usual) {
    const char* text = std::getenv(name);
    const int value = text == nullptr ? 0 : std::atoi(text);
    if (value > 0) return value;
    const int entry = tigetnum(capability);
    return entry > 0 ? entry : usual;
  };
  return {setting("LINES", "lines", 24), setting("COLUMNS", "cols", 80)};
}

std::vector<std::string> WrapWords(const std::string& text, int width) {
  std::vector<std::string> wrapped{std::string()};
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    std::string& line = wrapped.back();
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      wrapped.push_back(word);
    } else {
      line += (line.empty() ? "" : " ") + word;
    }
    start = end + 1;
  }
  return wrapped;
}

}  // namespace

bool LocaleIsUtf8() {
  const std::string_view codeset = nl_langinfo(CODESET);
  return codeset == "UTF-8" || codeset == "utf8";
}

namespace {

std::string PaddingTakenOut(std::string_view capability) {
  std::string bytes;
  for (;;) {
    const std::size_t padding = capability.find("$<");
    bytes += capability.substr(0, padding);
    if (padding == std::string_view::npos) return bytes;
    const std::size_t end = capability.find('>', padding);
    // Cut short, it is still no text for the terminal to show.
    if (end == std::string_view::npos) return bytes;
    capability.remove_prefix(end + 1);
  }
}

}  // namespace

// Until nothing changes: "$$<1><5>" is "$<5>" once the padding is out,
// padding text again.
std::string WithoutPadding(std::string_view capability) {
  std::string bytes = PaddingTakenOut(capability);
  for (std::string again = PaddingTakenOut(bytes); again != bytes; again = PaddingTakenOut(bytes)) {
    bytes = std::move(again);
  }
  return bytes;
}

std::string UnusableTerminalReason() {
  const TerminalCapabilities capabilities = ReadTerminalCapabilities();
  if (capabilities.generic) return "it is a generic type, not a real terminal";
  if (capabilities.hardcopy) return kHardcopyReason;
  if (capabilities.cursorAddress.empty()) return "it cannot move its cursor";
  return {};
}

Presenter::Presenter(const TextScreen& screen, Signals& signals)
    : screen_(screen),
      signals_(signals),
      utf8_(LocaleIsUtf8()),
      look_(utf8_),
      capabilities_(LoadedCapabilities()),
      writer_(STDOUT_FILENO, capabilities_) {
  if (tcgetattr(STDIN_FILENO, &savedModes_) != 0) {
    del_curterm(cur_term);
    throw std::runtime_error("cannot read the terminal's modes");
  }
  const auto [height, width] = WindowSize();
  writer_.SetSize(height, width);
  look_.UseTerminal(writer_.Colours(), writer_.LineDrawingMap());
  signals_.SetCrashRestore(STDIN_FILENO, savedModes_, STDOUT_FILENO);
  SetInputModes();
  ReadCursorCapabilities();
  ReadKeyboardModes();
  UpdateCrashReset();
  // All of it goes out with the first screen, in the same write.
  writer_.Initialise();
  writer_.Send(keypadOn_);
  writer_.Send(std::string(kAltSave) + kAltSendsEscape);
  if (xtermNumLock_) writer_.Send(std::string(kXtermNumLockSave) + kXtermNumLockOff);
}

Presenter::~Presenter() {
  Stop();
}

// Raw bytes in: no signals, echo, line editing, flow control or
// translations; output is left as the terminal has it.
void Presenter::SetInputModes() {
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | BRKINT |
                                          PARMRK | INPCK);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  modes.c_cflag = (modes.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

void Presenter::ReadCursorCapabilities() {
  setShape_ = capabilities_.setCursorShape;
  if (setShape_.empty()) return;
  resetShape_ = capabilities_.resetCursorShape;
  if (resetShape_.empty()) resetShape_ = kTerminalsOwnCursor;
}

// In keypad-transmit mode (smkx) the terminal sends the key strings its
// entry describes, which are the ones the key decoder learned; outside it
// some send others (st sends ESC [ P for Delete, which xterm sends for F1).
void Presenter::ReadKeyboardModes() {
  keypadOn_ = capabilities_.keypadTransmitOn;
  keypadOff_ = capabilities_.keypadTransmitOff;
  xtermNumLock_ = TerminalType().starts_with("xterm");
}

bool Presenter::LooksBlank(Cell cell, std::uint8_t mode) const {
  const Glyph& glyph = look_.GlyphOf(cell, mode);
  return glyph.Text() == " " && !glyph.lineDrawing && look_.StyleOf(cell, mode) == CellStyle{};
}

// A few unchanged cells between two changed ones are sent again where they
// have the style already set: a blank is one byte, a move past it three. A
// row that ends in blanks where the terminal shows more than a few other
// cells is cleared to its end in one string.
void Presenter::DrawRow(int row) {
  const int line = WindowRow(row);
  const std::uint8_t mode = screen_.VideoMode();
  const auto shownAt = [&](int column) -> Cell& {
    return shadow_.at(static_cast<std::size_t>((row - 1) * kColumns + column - 1));
  };
  int blankFrom = kColumns + 1;
  int blanked = 0;
  while (blankFrom > 1 && LooksBlank(screen_.At(blankFrom - 1, row), mode)) {
    --blankFrom;
    if (!LooksBlank(shownAt(blankFrom), mode)) ++blanked;
  }
  const bool clearEnd = blanked > kBridgedCells;
  int written = 0;  // the column last sent, 0 for none
  CellStyle style;
  for (int column = 1; column < (clearEnd ? blankFrom : kColumns + 1); ++column) {
    const Cell cell = screen_.At(column, row);
    if (cell == shownAt(column)) continue;
    if (written > 0 && column - written - 1 <= kBridgedCells) {
      int gap = written + 1;
      while (gap < column && look_.StyleOf(shownAt(gap), mode) == style) ++gap;
      for (int again = written + 1; gap == column && again < column; ++again) {
        writer_.Put(line, again - 1, style, look_.GlyphOf(shownAt(again), mode));
      }
    }
    style = look_.StyleOf(cell, mode);
    writer_.Put(line, column - 1, style, look_.GlyphOf(cell, mode));
    shownAt(column) = cell;
    written = column;
  }
  if (!clearEnd) return;
  if (writer_.ClearToLineEnd(line, blankFrom - 1)) {
    for (int column = blankFrom; column <= kColumns; ++column)
      shownAt(column) = screen_.At(column, row);
    return;
  }
  for (int column = blankFrom; column <= kColumns; ++column) {
    const Cell cell = screen_.At(column, row);
    if (cell == shownAt(column)) continue;
    writer_.Put(line, column - 1, CellStyle{}, look_.GlyphOf(cell, mode));
    shownAt(column) = cell;
  }
}

// Row 25, blank, where the window has it: a window of 25 rows or more gets the
// whole PC screen, as it always has.
int Presenter::ShownRows() const {
  return std::min(writer_.Rows() + (LeavesOutBlankRow() ? 1 : 0), kRows);
}

bool Presenter::LeavesOutBlankRow() const {
  return writer_.Rows() < kLastDrawnRow;
}

bool Presenter::RowShown(int row) const {
  return row <= ShownRows() && !(row == kBlankRow && LeavesOutBlankRow());
}

// The window's row, from 0, that shows a PC row; where the blank row is left
// out, it would be the row of the one below it.
int Presenter::WindowRow(int row) const {
  return LeavesOutBlankRow() && row > kBlankRow ? row - 2 : row - 1;
}

// After a clear every cell is a blank in the default look, so only the
// others are drawn.
void Presenter::DrawCells() {
  const bool afresh = !shadowValid_ || screen_.VideoMode() != shownVideoMode_;
  if (afresh) {
    writer_.Clear();
    shadow_.fill(kClearedCell);
  }
  for (int row = 1; row <= ShownRows(); ++row) {
    if (!RowShown(row)) continue;
    std::uint64_t& shownRow = shownRowVersions_.at(static_cast<std::size_t>(row - 1));
    if (!afresh && screen_.RowVersion(row) == shownRow) continue;
    DrawRow(row);
    shownRow = screen_.RowVersion(row);
  }
  shadowValid_ = true;
  shownVideoMode_ = screen_.VideoMode();
}

void Presenter::ShowCursorLook(CursorLook look) {
  if (look == CursorLook::kHidden) {
    writer_.Send(capabilities_.cursorInvisible);
    cursorHidden_ = true;
    return;
  }
  if (!setShape_.empty()) {
    if (cursorHidden_) writer_.Send(capabilities_.cursorNormal);
    writer_.Send(
        WithParameters(setShape_, look == CursorLook::kBlock ? kSteadyBlock : kSteadyUnderline));
  } else if (look == CursorLook::kBlock && !capabilities_.cursorVeryVisible.empty()) {
    writer_.Send(capabilities_.cursorVeryVisible);
  } else {
    writer_.Send(capabilities_.cursorNormal);
  }
  cursorHidden_ = false;
}

// The terminal's own cursor could be either shape, so the mode shows from the
// first screen on: overwrite as an underline, insert as a block. The shape is
// set before the cells are drawn, the cursor placed after.
void Presenter::ShowCursorMode() {
  const CursorLook look = LookOf(screen_.HardwareCursorShape());
  if (look != shownLook_) {
    ShowCursorLook(look);
    shownLook_ = look;
  }
}

void Presenter::PlaceCursor() {
  writer_.MoveTo(WindowRow(screen_.CursorRow()), screen_.CursorColumn() - 1);
}

bool Presenter::TooSmall() const {
  return writer_.Rows() < kLeastRows || writer_.Columns() < kColumns;
}

// Centred, wrapped at the window's width; the quit question, when asked,
// below it as the editor shows it, with the cursor after it for the answer.
void Presenter::ShowSizeNotice() {
  const int height = writer_.Rows();
  const int width = writer_.Columns();
  writer_.Clear();
  // '~' holds a size together while the notice is wrapped.
  const auto size = [](int wide, int high) {
    return std::to_string(wide) + "~x~" + std::to_string(high);
  };
  const std::string notice = "formpad needs a window of at least " + size(kColumns, kLeastRows) +
                             "; this one is " + size(width, height) +
                             ". Make it larger, or press Esc to quit.";
  std::vector<std::string> text = WrapWords(notice, width);
  const int noticeRows = static_cast<int>(text.size()) + (quitAsked_ ? 2 : 0);
  const int top = std::max(0, (height - noticeRows) / 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::replace(text[i].begin(), text[i].end(), '~', ' ');
    const int left = std::max(0, (width - static_cast<int>(text[i].size())) / 2);
    writer_.Text(top + static_cast<int>(i), left, text[i], CellStyle{});
  }
  if (quitAsked_) {
    constexpr std::string_view kAsked = " Quit? ";
    constexpr std::string_view kAnswers = " (y/[n])";
    const int asked = static_cast<int>(kAsked.size() + kAnswers.size());
    const int row = top + noticeRows - 1;
    const int left = std::max(0, (width - asked) / 2);
    CellStyle reverse;
    reverse.reverse = true;
    writer_.Text(row, left, kAsked, reverse);
    writer_.Text(row, left + static_cast<int>(kAsked.size()), kAnswers, CellStyle{});
    writer_.MoveTo(row, std::min(width - 1, left + asked));
  }
  writer_.Flush();
  noticeShown_ = true;
  shadowValid_ = false;
}

void Presenter::AskQuitOnNotice(bool asked) {
  if (stopped_ || !noticeShown_ || asked == quitAsked_) return;
  quitAsked_ = asked;
  ShowSizeNotice();
}

void Presenter::Present() {
  if (stopped_) return;
  if (TooSmall()) {
    if (!noticeShown_) ShowSizeNotice();
    return;
  }
  if (!shadowValid_ || screen_.Version() != shownVersion_) {
    ShowCursorMode();
    DrawCells();
    PlaceCursor();
    shownVersion_ = screen_.Version();
  }
  writer_.Flush();
}

void Presenter::Repaint() {
  shadowValid_ = false;
  noticeShown_ = false;
  quitAsked_ = false;
  Present();
}

void Presenter::Resized() {
  if (stopped_) return;
  const auto [height, width] = WindowSize();
  writer_.SetSize(height, width);
  UpdateCrashReset();
  Repaint();
}

// The shell that had the terminal meanwhile set its own modes (bash puts its
// line mode back whenever a job stops), and may have changed the cursor, so
// everything the start set is set again, in the same order. The terminal's
// own settings saved at the start stay saved: saving them again would save
// the program's, and the end would give back those.
void Presenter::Continued() {
  if (stopped_) return;
  SetInputModes();
  writer_.Forget();
  writer_.Initialise();
  writer_.Send(keypadOn_);
  writer_.Send(kAltSendsEscape);
  if (xtermNumLock_) writer_.Send(kXtermNumLockOff);
  ShowCursorAfresh();
  Resized();
}

// The shell may have changed the cursor meanwhile.
void Presenter::ShowCursorAfresh() {
  if (!shownLook_) return;
  cursorHidden_ = true;
  ShowCursorLook(*shownLook_);
}

void Presenter::Ring() {
  if (stopped_) return;
  writer_.Send(capabilities_.audibleBell.empty() ? capabilities_.visibleBell
                                                 : capabilities_.audibleBell);
  writer_.Flush();
}

void Presenter::RestoreCursor() {
  if (!shownLook_) return;
  writer_.Send(capabilities_.cursorNormal);
  writer_.Send(resetShape_);
  shownLook_.reset();
}

// Column 1 of the row below the screen where the window has one, or of the
// screen's blank row 25, so the shell's prompt leaves the screen whole. A
// window of 24 or 23 rows has neither: where its last row (the PC's row 24)
// is blank at the end (as after Quit) the prompt goes there and the title
// box stays; otherwise, and for a crash, whose bytes are made before anyone
// knows, it scrolls up by one row to make one, as after any full-screen
// program. Every terminal the program runs on has cup.
std::string Presenter::LeaveCursorSequence() const {
  const std::string& moveTo = capabilities_.cursorAddress;
  const int height = writer_.Rows();
  if (ScrollsToLeave()) return WithParameters(moveTo, height - 1, 0) + "\n";
  return WithParameters(moveTo, std::min(height - 1, kRows), 0);
}

bool Presenter::EndsOnLastDrawnRow() const {
  return writer_.Rows() <= kLastDrawnRow && !TooSmall();
}

bool Presenter::ScrollsToLeave() const {
  return EndsOnLastDrawnRow() && !lastRowBlankAtEnd_;
}

bool Presenter::LastRowBlank() const {
  for (int column = 1; column <= kColumns; ++column) {
    if (!LooksBlank(screen_.At(column, kLastDrawnRow), screen_.VideoMode())) return false;
  }
  return true;
}

// The modes taken at start given back, newest first.
std::string Presenter::RestoreModesSequence() const {
  std::string bytes = xtermNumLock_ ? kXtermNumLockRestore : "";
  bytes += kAltRestore;
  bytes += keypadOff_;
  return bytes;
}

// A crash ends the program inside a signal handler, which can only write
// bytes prepared beforehand; padding there would show as text.
void Presenter::UpdateCrashReset() {
  std::string bytes = resetShape_;
  bytes += RestoreModesSequence();
  bytes += capabilities_.cursorNormal;
  bytes += capabilities_.attributesOff;
  bytes += LeaveCursorSequence();
  signals_.SetCrashResetBytes(WithoutPadding(bytes));
}

// Everything the end sends goes out in one write.
void Presenter::Stop() {
  if (stopped_) return;
  if (TooSmall()) {
    writer_.Clear();
  } else {
    if (!shadowValid_ || screen_.Version() != shownVersion_) {
      ShowCursorMode();
      DrawCells();
      PlaceCursor();
    }
  }
  RestoreCursor();
  writer_.Send(RestoreModesSequence());
  writer_.Send(capabilities_.attributesOff);
  lastRowBlankAtEnd_ = EndsOnLastDrawnRow() && LastRowBlank();
  writer_.Send(LeaveCursorSequence());
  writer_.Flush();
  cursorLeftBelow_ = writer_.Rows() > kRows || ScrollsToLeave() || lastRowBlankAtEnd_;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &savedModes_);
  signals_.ClearCrashRestore();
  del_curterm(cur_term);
  stopped_ = true;
}

}  // namespace formpad::terminal
