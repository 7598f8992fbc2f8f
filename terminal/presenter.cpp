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
constexpr int kLeastRows = kRows - 1;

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

// putp() may go through stdio's buffer, which a terminal line-buffers.
void Emit(const std::string& bytes) {
  if (bytes.empty()) return;
  putp(bytes.c_str());
  std::fflush(stdout);
}

int WriteToTerminal(int byte) {
  const auto character = static_cast<char>(byte);
  return write(STDOUT_FILENO, &character, 1) == 1 ? byte : EOF;
}

// After endwin() ncurses sends nothing more of its own, so the bytes go
// straight to the terminal, still through tputs for their padding.
void EmitAfterEnd(const std::string& bytes) {
  if (!bytes.empty()) tputs(bytes.c_str(), 1, WriteToTerminal);
}

// Decided on the terminal's entry alone, before newterm() has written
// anything, so a terminal that is refused is left exactly as it was.
// setupterm itself turns down a hardcopy entry (status 1), and a generic one
// unless it can address the cursor and clear the screen.
void RefuseUnusableTerminal() {
  constexpr int kHardcopy = 1;
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    throw CannotUse(status == kHardcopy ? kHardcopyReason : "");
  }
  const std::string reason = UnusableTerminalReason();
  del_curterm(cur_term);
  if (!reason.empty()) throw CannotUse(reason);
}

std::string WithParameters(const std::string& capability, int first, int second = 0) {
  if (capability.empty()) return {};
  const char* text = tparm(capability.c_str(), first, second);
  return text == nullptr ? std::string() : std::string(text);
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
    : screen_(screen), signals_(signals), utf8_(LocaleIsUtf8()), look_(utf8_) {
  RefuseUnusableTerminal();
  if (tcgetattr(STDIN_FILENO, &savedModes_) != 0) {
    throw std::runtime_error("cannot read the terminal's modes");
  }
  terminal_ = newterm(nullptr, stdout, stdin);
  if (terminal_ == nullptr) throw CannotUse("");
  capabilities_ = ReadTerminalCapabilities();
  signals_.SetCrashRestore(STDIN_FILENO, savedModes_, STDOUT_FILENO);
  LeaveAlternateScreen();
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  // Without this an update stops half-way whenever a key is waiting.
  typeahead(-1);
  SetInputModes();
  def_prog_mode();
  SetUpColours();
  ReadCursorCapabilities();
  ReadKeyboardModes();
  UpdateCrashReset();
  BatchUpdates();
  Emit(keypadOn_);
  Emit(std::string(kAltSave) + kAltSendsEscape);
  if (xtermNumLock_) Emit(std::string(kXtermNumLockSave) + kXtermNumLockOff);
}

// Until endwin() has been called once, ncurses flushes its output after
// every cursor move, so one screen update went out in a dozen writes and
// more (a dozen packets over ssh). After it, ncurses keeps an update's bytes
// and writes them at the end of refresh(), in one go. endwin() writes no
// text, only a cursor move, the attributes reset and keypad-transmit off, so
// this comes before the modes are set. It also gives the terminal its line
// mode back, which must not last until the first refresh: a key typed
// meanwhile would be echoed. The refresh that resumes would reset the
// terminal's palette (oc) as well, which the program never changes.
void Presenter::BatchUpdates() {
  EmptyCapability("oc");
  endwin();
  reset_prog_mode();
}

Presenter::~Presenter() {
  Stop();
}

// ncurses switches to the alternate screen, which would take the last screen
// away at the end. Its first update puts that switch out; leave the alternate
// screen straight after and keep ncurses from going back, at the end or ever.
// The term.h variables enter_ca_mode and exit_ca_mode are only a copy of what
// ncurses 6 uses, so the strings themselves are emptied.
void Presenter::LeaveAlternateScreen() {
  refresh();
  Emit(capabilities_.exitCaMode);
  for (const char* name : {"smcup", "rmcup"}) EmptyCapability(name);
  // The normal screen still shows what was there before: clear it at the first update.
  clearok(curscr, TRUE);
}

// ncurses' raw() leaves the input translations alone because its own key
// reading undoes them; this program reads the bytes itself.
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

void Presenter::SetUpColours() {
  if (!has_colors() || start_color() != OK) return;
  use_default_colors();
  look_.UseColours(COLORS, COLOR_PAIRS);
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

void Presenter::DrawRow(int row, bool everything) {
  const std::uint8_t mode = screen_.VideoMode();
  for (int column = 1; column <= kColumns; ++column) {
    const Cell cell = screen_.At(column, row);
    Cell& shown = shadow_.at(static_cast<std::size_t>((row - 1) * kColumns + column - 1));
    if (!everything && cell == shown) continue;
    look_.Draw(column, row, cell, mode);
    shown = cell;
  }
}

// Row 25, blank, where the window has it: a window of 25 rows or more gets the
// whole PC screen, as it always has.
int Presenter::ShownRows() const {
  return std::min(LINES, kRows);
}

void Presenter::DrawCells() {
  const bool everything = !shadowValid_ || screen_.VideoMode() != shownVideoMode_;
  for (int row = 1; row <= ShownRows(); ++row) {
    std::uint64_t& shownRow = shownRowVersions_.at(static_cast<std::size_t>(row - 1));
    if (!everything && screen_.RowVersion(row) == shownRow) continue;
    DrawRow(row, everything);
    shownRow = screen_.RowVersion(row);
  }
  shadowValid_ = true;
  shownVideoMode_ = screen_.VideoMode();
}

// ncurses looks for blank rows at the bottom of the window at every update,
// comparing each of their cells, to clear them in one go: on a window taller
// than the PC screen that scan was most of what a key cost. A cell no region
// uses, the window's last, holding an invisible blank ends the scan at once;
// it shows as the blank it is. A window of 24 rows has no such cell.
void Presenter::MarkBottomRight() {
  if (LINES <= kRows && COLS <= kColumns) return;
  mvinsch(LINES - 1, COLS - 1, ' ' | A_INVIS);
}

void Presenter::ShowCursorLook(CursorLook look) {
  if (look == CursorLook::kHidden) {
    curs_set(0);
    cursorHidden_ = true;
    return;
  }
  if (!setShape_.empty()) {
    if (cursorHidden_) curs_set(1);
    Emit(WithParameters(setShape_, look == CursorLook::kBlock ? kSteadyBlock : kSteadyUnderline));
  } else {
    curs_set(look == CursorLook::kBlock ? 2 : 1);
  }
  cursorHidden_ = false;
}

// The terminal's own cursor could be either shape, so the mode shows from the
// first screen on: overwrite as an underline, insert as a block.
void Presenter::PlaceCursor() {
  const CursorLook look = LookOf(screen_.HardwareCursorShape());
  if (look != shownLook_) {
    ShowCursorLook(look);
    shownLook_ = look;
  }
  move(screen_.CursorRow() - 1, screen_.CursorColumn() - 1);
}

bool Presenter::TooSmall() const {
  return LINES < kLeastRows || COLS < kColumns;
}

// Centred, wrapped at the window's width; the quit question, when asked,
// below it as the editor shows it, with the cursor after it for the answer.
void Presenter::ShowSizeNotice() {
  erase();
  // '~' holds a size together while the notice is wrapped.
  const auto size = [](int wide, int high) {
    return std::to_string(wide) + "~x~" + std::to_string(high);
  };
  const std::string notice = "formpad needs a window of at least " + size(kColumns, kLeastRows) +
                             "; this one is " + size(COLS, LINES) +
                             ". Make it larger, or press Esc to quit.";
  std::vector<std::string> text = WrapWords(notice, COLS);
  const int height = static_cast<int>(text.size()) + (quitAsked_ ? 2 : 0);
  const int top = std::max(0, (LINES - height) / 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::replace(text[i].begin(), text[i].end(), '~', ' ');
    const int left = std::max(0, (COLS - static_cast<int>(text[i].size())) / 2);
    mvaddnstr(top + static_cast<int>(i), left, text[i].c_str(), COLS);
  }
  if (quitAsked_) {
    constexpr std::string_view kAsked = " Quit? ";
    constexpr std::string_view kAnswers = " (y/[n])";
    const int width = static_cast<int>(kAsked.size() + kAnswers.size());
    move(top + height - 1, std::max(0, (COLS - width) / 2));
    attron(A_REVERSE);
    addnstr(kAsked.data(), static_cast<int>(kAsked.size()));
    attroff(A_REVERSE);
    addnstr(kAnswers.data(), static_cast<int>(kAnswers.size()));
  }
  refresh();
  noticeShown_ = true;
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
  if (shadowValid_ && screen_.Version() == shownVersion_) return;
  const bool afresh = !shadowValid_;
  DrawCells();
  if (afresh) MarkBottomRight();
  PlaceCursor();
  shownVersion_ = screen_.Version();
  refresh();
}

void Presenter::Repaint() {
  shadowValid_ = false;
  noticeShown_ = false;
  quitAsked_ = false;
  erase();
  clearok(curscr, TRUE);
  Present();
}

void Presenter::Resized() {
  if (stopped_) return;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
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
  reset_prog_mode();
  SetInputModes();
  Emit(keypadOn_);
  Emit(kAltSendsEscape);
  if (xtermNumLock_) Emit(kXtermNumLockOff);
  ShowCursorAfresh();
  Resized();
}

// ncurses sends a cursor visibility only when it changes, so the cursor goes
// the other way first, then back to the look it had.
void Presenter::ShowCursorAfresh() {
  if (!shownLook_) return;
  const bool hidden = *shownLook_ == CursorLook::kHidden;
  curs_set(hidden ? 1 : 0);
  cursorHidden_ = !hidden;
  ShowCursorLook(*shownLook_);
}

void Presenter::Ring() {
  if (!stopped_) beep();
}

void Presenter::RestoreCursor() {
  if (!shownLook_) return;
  curs_set(1);
  Emit(resetShape_);
  shownLook_.reset();
}

// Column 1 of the row below the screen where the window has one, or of the
// screen's blank row 25, so the shell's prompt leaves the screen whole. A
// window of 24 rows has neither, so it scrolls up by one row to make one, as
// after any full-screen program. Every terminal the program runs on has cup.
std::string Presenter::LeaveCursorSequence() const {
  const std::string& moveTo = capabilities_.cursorAddress;
  if (ScrollsToLeave()) return WithParameters(moveTo, LINES - 1, 0) + "\n";
  return WithParameters(moveTo, std::min(LINES - 1, kRows), 0);
}

bool Presenter::ScrollsToLeave() const {
  return LINES == kLeastRows && !TooSmall();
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

void Presenter::Stop() {
  if (stopped_) return;
  if (TooSmall()) {
    erase();
    refresh();
  } else {
    Present();
  }
  RestoreCursor();
  Emit(RestoreModesSequence());
  const std::string leaveCursor = LeaveCursorSequence();
  cursorLeftBelow_ = LINES > kRows || ScrollsToLeave();
  endwin();
  EmitAfterEnd(leaveCursor);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &savedModes_);
  signals_.ClearCrashRestore();
  delscreen(terminal_);
  terminal_ = nullptr;
  stopped_ = true;
}

}  // namespace formpad::terminal
