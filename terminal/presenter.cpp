#include "terminal/presenter.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

// Functions rather than macros: ncurses' move() and refresh() macros would
// clash with ordinary C++ names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace formpad::terminal {
namespace {

constexpr int kColumns = TextScreen::kColumns;
constexpr int kRows = TextScreen::kRows;

// PC palette order (black blue green cyan red magenta brown grey) to curses.
constexpr std::array<short, 8> kCursesOfPc = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

// How light each PC colour looks, darkest 0, for choosing reverse video on a
// terminal without colours.
constexpr std::array<int, 8> kLightness = {0, 1, 4, 5, 2, 3, 6, 7};

// DECSCUSR arguments.
constexpr int kSteadyBlock = 2;
constexpr int kSteadyUnderline = 4;

CellStyle MonochromeStyle(std::uint8_t attribute) {
  CellStyle style;
  style.bold = (attribute & 0x08) != 0;
  style.blink = (attribute & 0x80) != 0;
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  if (background == 7 && foreground == 0) {
    style.reverse = true;
  } else if (background == 0 && foreground == 0) {
    style.invisible = true;
  } else if (foreground == 1) {
    style.underline = true;
  }
  return style;
}

CellStyle ColourStyle(std::uint8_t attribute, bool terminalHasColours) {
  CellStyle style;
  style.bold = (attribute & 0x08) != 0;
  style.blink = (attribute & 0x80) != 0;
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  if (foreground == 7 && background == 0) return style;
  if (foreground == 0 && background == 7) {
    style.reverse = true;
  } else if (terminalHasColours) {
    style.coloured = true;
    style.foreground = attribute & 0x0F;
    style.background = background;
  } else {
    style.reverse = kLightness.at(static_cast<std::size_t>(background)) >
                    kLightness.at(static_cast<std::size_t>(foreground));
  }
  return style;
}

attr_t VideoAttributes(const CellStyle& style) {
  attr_t attributes = A_NORMAL;
  if (style.reverse) attributes |= A_REVERSE;
  if (style.bold) attributes |= A_BOLD;
  if (style.blink) attributes |= A_BLINK;
  if (style.underline) attributes |= A_UNDERLINE;
  return attributes;
}

std::string StringCapability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(static_cast<std::intptr_t>(-1)))
    return {};
  return value;
}

// putp() may go through stdio's buffer, which a terminal line-buffers.
void Emit(const std::string& bytes) {
  if (bytes.empty()) return;
  putp(bytes.c_str());
  std::fflush(stdout);
}

std::string WithParameters(const std::string& capability, int first, int second = 0) {
  if (capability.empty()) return {};
  const char* text = tparm(capability.c_str(), first, second);
  return text == nullptr ? std::string() : std::string(text);
}

// Box drawing characters as their line-drawing shape; ACS has no double
// lines, so double and mixed boxes fall back on the single ones.
chtype LineDrawing(std::uint8_t code) {
  enum : unsigned { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
  // clang-format off
  static constexpr std::array<unsigned, 40> kShapes = {
      kUp | kDown, kUp | kDown | kLeft, kUp | kDown | kLeft, kUp | kDown | kLeft,  // 179-182
      kDown | kLeft, kDown | kLeft, kUp | kDown | kLeft, kUp | kDown,              // 183-186
      kDown | kLeft, kUp | kLeft, kUp | kLeft, kUp | kLeft,                        // 187-190
      kDown | kLeft, kUp | kRight, kUp | kLeft | kRight, kDown | kLeft | kRight,   // 191-194
      kUp | kDown | kRight, kLeft | kRight, kUp | kDown | kLeft | kRight,          // 195-197
      kUp | kDown | kRight, kUp | kDown | kRight, kUp | kRight, kDown | kRight,    // 198-201
      kUp | kLeft | kRight, kDown | kLeft | kRight, kUp | kDown | kRight,          // 202-204
      kLeft | kRight, kUp | kDown | kLeft | kRight, kUp | kLeft | kRight,          // 205-207
      kUp | kLeft | kRight, kDown | kLeft | kRight, kDown | kLeft | kRight,        // 208-210
      kUp | kRight, kUp | kRight, kDown | kRight, kDown | kRight,                  // 211-214
      kUp | kDown | kLeft | kRight, kUp | kDown | kLeft | kRight,                  // 215-216
      kUp | kLeft, kDown | kRight,                                                 // 217-218
  };
  // clang-format on
  switch (kShapes.at(static_cast<std::size_t>(code - 179))) {
    case kUp | kDown:
      return ACS_VLINE;
    case kLeft | kRight:
      return ACS_HLINE;
    case kDown | kRight:
      return ACS_ULCORNER;
    case kDown | kLeft:
      return ACS_URCORNER;
    case kUp | kRight:
      return ACS_LLCORNER;
    case kUp | kLeft:
      return ACS_LRCORNER;
    case kUp | kDown | kRight:
      return ACS_LTEE;
    case kUp | kDown | kLeft:
      return ACS_RTEE;
    case kUp | kLeft | kRight:
      return ACS_BTEE;
    case kDown | kLeft | kRight:
      return ACS_TTEE;
    default:
      return ACS_PLUS;
  }
}

// A code page 437 glyph for a terminal that only has ASCII and line drawing.
chtype NarrowGlyph(std::uint8_t code) {
  if (code >= 179 && code <= 218) return LineDrawing(code);
  switch (code) {
    case 4:
      return ACS_DIAMOND;
    case 7:
    case 249:
    case 250:
      return ACS_BULLET;
    case 16:
    case 26:
      return ACS_RARROW;
    case 17:
    case 27:
      return ACS_LARROW;
    case 24:
    case 30:
      return ACS_UARROW;
    case 25:
    case 31:
      return ACS_DARROW;
    case 156:
      return ACS_STERLING;
    case 176:
    case 177:
    case 178:
      return ACS_CKBOARD;
    case 219:
      return ACS_BLOCK;
    case 227:
      return ACS_PI;
    case 241:
      return ACS_PLMINUS;
    case 242:
      return ACS_GEQUAL;
    case 243:
      return ACS_LEQUAL;
    case 248:
      return ACS_DEGREE;
    default:
      break;
  }
  if (code >= 32 && code < 127) return code;
  return static_cast<unsigned char>(Cp437AsciiStandIn(code));
}

// A glyph the terminal shows in one column; anything else as its stand-in.
wchar_t WideGlyph(std::uint8_t code) {
  const auto character = static_cast<wchar_t>(Cp437ToUnicode(code));
  if (character < 0x20 || character == 0x7F || wcwidth(character) != 1) {
    return static_cast<wchar_t>(Cp437AsciiStandIn(code));
  }
  return character;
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

CellStyle StyleFor(std::uint8_t attribute, std::uint8_t videoMode, bool terminalHasColours) {
  if (videoMode == kMonochromeTextMode) return MonochromeStyle(attribute);
  return ColourStyle(attribute, terminalHasColours);
}

short CursesColour(int pcColour, int terminalColours) {
  const short dark = kCursesOfPc.at(static_cast<std::size_t>(pcColour & 0x07));
  if (pcColour >= 8 && terminalColours >= 16) return static_cast<short>(dark + 8);
  return dark;
}

CursorLook LookOf(CursorShape shape) {
  if ((shape.startLine & 0x20) != 0 || shape.startLine > shape.endLine) return CursorLook::kHidden;
  if (shape.endLine - shape.startLine >= 3) return CursorLook::kBlock;
  return CursorLook::kUnderline;
}

bool LocaleIsUtf8() {
  const std::string_view codeset = nl_langinfo(CODESET);
  return codeset == "UTF-8" || codeset == "utf8";
}

Presenter::Presenter(const TextScreen& screen, Signals& signals)
    : screen_(screen), signals_(signals), utf8_(LocaleIsUtf8()) {
  if (tcgetattr(STDIN_FILENO, &savedModes_) != 0) {
    throw std::runtime_error("cannot read the terminal's modes");
  }
  terminal_ = newterm(nullptr, stdout, stdin);
  if (terminal_ == nullptr) {
    const char* type = std::getenv("TERM");
    throw std::runtime_error(std::string("cannot use the terminal type \"") +
                             (type == nullptr ? "" : type) + "\"");
  }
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
  for (int code = 0; code < 256; ++code) {
    glyphs_.at(static_cast<std::size_t>(code)) = WideGlyph(static_cast<std::uint8_t>(code));
  }
  startShape_ = screen_.HardwareCursorShape();
  UpdateCrashReset();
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
  Emit(StringCapability("rmcup"));
  for (const char* name : {"smcup", "rmcup"}) {
    char* value = tigetstr(name);
    if (value != nullptr && value != reinterpret_cast<char*>(static_cast<std::intptr_t>(-1))) {
      value[0] = '\0';
    }
  }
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
  colours_ = true;
  use_default_colors();
  colourCount_ = COLORS;
  pairCount_ = COLOR_PAIRS;
}

void Presenter::ReadCursorCapabilities() {
  setShape_ = StringCapability("Ss");
  if (setShape_.empty()) return;
  resetShape_ = StringCapability("Se");
  if (resetShape_.empty()) resetShape_ = "\033[0 q";
}

short Presenter::PairFor(int foreground, int background) {
  const short cursesForeground = CursesColour(foreground, colourCount_);
  const short cursesBackground = CursesColour(background, colourCount_);
  short& pair = pairs_.at(static_cast<std::size_t>(cursesForeground * 8 + cursesBackground));
  if (pair != 0) return pair;
  if (nextPair_ >= pairCount_ || init_pair(nextPair_, cursesForeground, cursesBackground) != OK) {
    pair = -1;
  } else {
    pair = nextPair_++;
  }
  return pair;
}

void Presenter::DrawCell(int column, int row, Cell cell) {
  const std::uint8_t mode = screen_.VideoMode();
  CellStyle style = StyleFor(cell.attribute, mode, colours_);
  short pair = style.coloured ? PairFor(style.foreground, style.background) : 0;
  if (pair < 0) {
    style = StyleFor(cell.attribute, mode, false);
    pair = 0;
  }
  const std::uint8_t code = style.invisible ? std::uint8_t{' '} : cell.character;
  const attr_t attributes = VideoAttributes(style);
  if (utf8_) {
    const std::array<wchar_t, 2> text = {glyphs_.at(code), L'\0'};
    cchar_t glyph{};
    setcchar(&glyph, text.data(), attributes, pair, nullptr);
    mvadd_wch(row - 1, column - 1, &glyph);
  } else {
    mvaddch(row - 1, column - 1,
            NarrowGlyph(code) | attributes | static_cast<chtype>(COLOR_PAIR(pair)));
  }
}

void Presenter::DrawCells() {
  const bool everything = !shadowValid_ || screen_.VideoMode() != shownVideoMode_;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell cell = screen_.At(column, row);
      Cell& shown = shadow_.at(static_cast<std::size_t>((row - 1) * kColumns + column - 1));
      if (!everything && cell == shown) continue;
      DrawCell(column, row, cell);
      shown = cell;
    }
  }
  shadowValid_ = true;
  shownVideoMode_ = screen_.VideoMode();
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

void Presenter::PlaceCursor() {
  const CursorShape shape = screen_.HardwareCursorShape();
  if (shapeTaken_ || shape != startShape_) {
    const CursorLook look = LookOf(shape);
    if (!shapeTaken_ || look != shownLook_) {
      const bool first = !shapeTaken_;
      shapeTaken_ = true;
      shownLook_ = look;
      ShowCursorLook(look);
      if (first) UpdateCrashReset();
    }
  }
  move(screen_.CursorRow() - 1, screen_.CursorColumn() - 1);
}

bool Presenter::TooSmall() const {
  return LINES < kRows || COLS < kColumns;
}

void Presenter::ShowSizeNotice() {
  erase();
  // '~' holds a size together while the notice is wrapped.
  const std::string notice = "formpad needs a terminal of at least " + std::to_string(kColumns) +
                             "~x~" + std::to_string(kRows) + "; this one is " +
                             std::to_string(COLS) + "~x~" + std::to_string(LINES) + ".";
  std::vector<std::string> text = WrapWords(notice, COLS);
  const int top = std::max(0, (LINES - static_cast<int>(text.size())) / 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::replace(text[i].begin(), text[i].end(), '~', ' ');
    const int left = std::max(0, (COLS - static_cast<int>(text[i].size())) / 2);
    mvaddnstr(top + static_cast<int>(i), left, text[i].c_str(), COLS);
  }
  refresh();
  noticeShown_ = true;
}

void Presenter::Present() {
  if (stopped_) return;
  if (TooSmall()) {
    if (!noticeShown_) ShowSizeNotice();
    return;
  }
  if (shadowValid_ && screen_.Version() == shownVersion_) return;
  DrawCells();
  PlaceCursor();
  shownVersion_ = screen_.Version();
  refresh();
}

void Presenter::Repaint() {
  shadowValid_ = false;
  noticeShown_ = false;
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

void Presenter::Ring() {
  if (!stopped_) beep();
}

void Presenter::RestoreCursor() {
  if (!shapeTaken_) return;
  if (cursorHidden_) curs_set(1);
  if (!setShape_.empty()) {
    Emit(resetShape_);
  } else {
    curs_set(1);
  }
  shapeTaken_ = false;
}

// Column 1 of the row below the screen where the terminal has one, or of the
// screen's last row, so the shell's prompt leaves the screen whole.
std::string Presenter::LeaveCursorSequence() const {
  const std::string placement = StringCapability("cup");
  if (placement.empty()) return "\r";
  return WithParameters(placement, std::min(LINES - 1, kRows), 0);
}

void Presenter::UpdateCrashReset() {
  std::string bytes;
  if (shapeTaken_) bytes += resetShape_;
  bytes += StringCapability("cnorm");
  bytes += StringCapability("sgr0");
  bytes += LeaveCursorSequence();
  signals_.SetCrashResetBytes(bytes);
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
  const std::string leaveCursor = LeaveCursorSequence();
  cursorLeftBelow_ = LINES > kRows;
  endwin();
  [[maybe_unused]] const ssize_t written =
      write(STDOUT_FILENO, leaveCursor.data(), leaveCursor.size());
  tcsetattr(STDIN_FILENO, TCSADRAIN, &savedModes_);
  signals_.ClearCrashRestore();
  delscreen(terminal_);
  terminal_ = nullptr;
  stopped_ = true;
}

}  // namespace formpad::terminal
