/*
 * Turns cells, cursor moves and erasures into terminal bytes, which gather in out_ until Flush()
 * writes them. Put() goes through MoveTo(), SetStyle() and SetLineDrawing(), each of which
 * compares the request with the remembered cursor, style or mode and appends bytes only for a
 * difference. That memory must match the terminal, so Forget() drops it whenever the match is in
 * doubt. SetSize() belongs before Initialise() and drawing, since the scroll region and the bounds
 * checks use its rows and columns.
 */
#include "terminal/screen_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/presenter.h"
#include "terminal/terminal_capabilities.h"

namespace formpad::terminal {
namespace {

// The most bytes of one-column moves a move along a row is made of.
constexpr int kShortMove = 4;

// ncv's bits, as terminfo numbers them.
constexpr int kNcvUnderline = 2;
constexpr int kNcvReverse = 4;
constexpr int kNcvBlink = 8;
constexpr int kNcvBold = 32;

void AppendRepeated(std::string& out, const std::string& bytes, int times) {
  for (int i = 0; i < times; ++i) out.append(bytes);
}

}  // namespace

// Every string the writer sends goes through WithoutPadding once, here.
ScreenWriter::ScreenWriter(int fd, TerminalCapabilities terminal)
    : fd_(fd), terminal_(std::move(terminal)) {
  for (std::string* string : {&terminal_.cursorAddress,
                              &terminal_.cursorLeft,
                              &terminal_.cursorRight,
                              &terminal_.cursorLeftBy,
                              &terminal_.cursorRightBy,
                              &terminal_.clearScreen,
                              &terminal_.clearToLineEnd,
                              &terminal_.scrollRegion,
                              &terminal_.insertModeOff,
                              &terminal_.autoMarginsOn,
                              &terminal_.attributesOff,
                              &terminal_.bold,
                              &terminal_.blink,
                              &terminal_.reverse,
                              &terminal_.underline,
                              &terminal_.setForeground,
                              &terminal_.setBackground,
                              &terminal_.defaultColours,
                              &terminal_.lineDrawingEnable,
                              &terminal_.lineDrawingOn,
                              &terminal_.lineDrawingOff}) {
    *string = WithoutPadding(*string);
  }
  // colours_ stays 0 unless both colours can be set and there are at least 8; every later colour
  // test is colours_ > 0, so such a terminal gets attributes alone.
  const bool setsColours = !terminal_.setForeground.empty() && !terminal_.setBackground.empty();
  if (setsColours && terminal_.colours >= 8) colours_ = terminal_.colours;
  // An empty map is also what tells Initialise() to leave out lineDrawingEnable.
  if (terminal_.lineDrawingOn.empty()) terminal_.lineDrawingMap.clear();
}

void ScreenWriter::SetSize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  positionKnown_ = false;
}

void ScreenWriter::Initialise() {
  // The region's rows are 0-based and inclusive: 24 rows give 0 and 23. Setting it can move the
  // cursor, one reason for the Forget() below.
  std::string bytes = WithParameters(terminal_.scrollRegion, 0, rows_ - 1);
  bytes += terminal_.insertModeOff;
  if (terminal_.autoMargins) bytes += terminal_.autoMarginsOn;
  if (!terminal_.lineDrawingMap.empty()) bytes += terminal_.lineDrawingEnable;
  Send(bytes);
  Forget();
}

void ScreenWriter::Clear() {
  SetLineDrawing(false);
  // The default style comes first because many terminals fill erased cells with the current
  // background.
  SetStyle(CellStyle{});
  out_ += terminal_.clearScreen;
  positionKnown_ = true;
  row_ = 0;
  column_ = 0;
}

bool ScreenWriter::ClearToLineEnd(int row, int column) {
  if (terminal_.clearToLineEnd.empty()) return false;
  MoveTo(row, column);
  SetLineDrawing(false);
  SetStyle(CellStyle{});
  out_ += terminal_.clearToLineEnd;
  return true;
}

// Along a row, by one-column moves where they are short (cub1 is a
// backspace), else by a move of so many columns; anywhere else, absolute.
void ScreenWriter::MoveTo(int row, int column) {
  if (positionKnown_ && row == row_ && column == column_) return;
  // Means something only while the position is known; alongTheRow guards each use below.
  const int distance = column - column_;
  const bool alongTheRow = positionKnown_ && row == row_;
  const std::string& step = distance < 0 ? terminal_.cursorLeft : terminal_.cursorRight;
  const std::string& steps = distance < 0 ? terminal_.cursorLeftBy : terminal_.cursorRightBy;
  const int count = distance < 0 ? -distance : distance;
  // With a one-byte cursorLeft, 4 columns back cost 4 bytes and go step by step, while 5 use
  // cursorLeftBy. With a three-byte cursorRight, only a single column does.
  if (alongTheRow && !step.empty() && count * static_cast<int>(step.size()) <= kShortMove) {
    AppendRepeated(out_, step, count);
  } else if (alongTheRow && !steps.empty()) {
    out_ += WithParameters(steps, count);
  } else {
    out_ += WithParameters(terminal_.cursorAddress, row, column);
  }
  positionKnown_ = true;
  row_ = row;
  column_ = column;
}

void ScreenWriter::Put(int row, int column, const CellStyle& style, const Glyph& glyph) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
  const bool lastCell = row == rows_ - 1 && column == columns_ - 1;
  if (lastCell && terminal_.autoMargins && !terminal_.eatsNewline) return;
  MoveTo(row, column);
  SetStyle(style);
  // Has to follow SetStyle(), which switches line drawing off when the style changes.
  SetLineDrawing(glyph.lineDrawing);
  out_ += glyph.Text();
  if (column == columns_ - 1) {
    positionKnown_ = false;
  } else {
    // Counts on a glyph taking exactly one column.
    ++column_;
  }
}

// Each byte fills a cell of its own, so the text has to be in one-byte characters.
void ScreenWriter::Text(int row, int column, std::string_view text, const CellStyle& style) {
  for (const char character : text) {
    Glyph glyph;
    glyph.bytes[0] = character;
    glyph.length = 1;
    Put(row, column++, style, glyph);
  }
}

void ScreenWriter::Send(std::string_view bytes) {
  out_ += WithoutPadding(bytes);
}

void ScreenWriter::Forget() {
  positionKnown_ = false;
  styleKnown_ = false;
  lineDrawing_ = false;
}

void ScreenWriter::Flush() {
  std::size_t sent = 0;
  while (sent < out_.size()) {
    const ssize_t wrote = write(fd_, out_.data() + sent, out_.size() - sent);
    // The terminal may take only part, so the loop goes on from sent. EINTR is expected: the
    // handlers for SIGWINCH, SIGTERM and SIGHUP are installed without SA_RESTART.
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else {
      // A terminal that hung up takes nothing more; what it shows is unknown.
      Forget();
      break;
    }
  }
  // Unsent bytes are dropped after a failure too, so a later Flush() never starts with stale
  // output.
  out_.clear();
}

// Line drawing is switched off before the attributes are reset, for the
// terminals whose sgr0 leaves it on.
void ScreenWriter::SetStyle(const CellStyle& style) {
  if (styleKnown_ && style == style_) return;
  // An unknown style counts as coloured. Going from coloured to plain sends defaultColours first;
  // coloured to coloured needs none, as the new sequence sets both colours.
  SetLineDrawing(false);
  // sgr0 need not give back the terminal's own colours.
  const bool colouredBefore = !styleKnown_ || (style_.coloured && colours_ > 0);
  if (colouredBefore && !(style.coloured && colours_ > 0)) out_ += terminal_.defaultColours;
  out_ += CachedStyle(style);
  style_ = style;
  styleKnown_ = true;
}

void ScreenWriter::SetLineDrawing(bool on) {
  if (on == lineDrawing_) return;
  out_ += on ? terminal_.lineDrawingOn : terminal_.lineDrawingOff;
  lineDrawing_ = on;
}

// The reference points into styles_ and holds only until the next new style is added, so it is to
// be used at once. Entries stay valid because terminal_ and colours_ do not change after
// construction.
const std::string& ScreenWriter::CachedStyle(const CellStyle& style) {
  for (const auto& [known, bytes] : styles_) {
    if (known == style) return bytes;
  }
  return styles_.emplace_back(style, StyleSequence(style)).second;
}

// From the default style up: the attributes, then the colours. Attributes
// the entry says cannot go with colours (ncv) are left out of coloured cells.
std::string ScreenWriter::StyleSequence(const CellStyle& style) const {
  const bool coloured = style.coloured && colours_ > 0;
  // A noColourVideo of 36 (4 + 32) drops reverse and bold from coloured cells but keeps blink and
  // underline.
  const auto allowed = [&](int bit) { return !coloured || (terminal_.noColourVideo & bit) == 0; };
  // Starting from attributesOff makes the sequence independent of the style before it, which is
  // what lets it be cached.
  std::string bytes = terminal_.attributesOff;
  if (style.reverse && allowed(kNcvReverse)) bytes += terminal_.reverse;
  if (style.bold && allowed(kNcvBold)) bytes += terminal_.bold;
  if (style.blink && allowed(kNcvBlink)) bytes += terminal_.blink;
  if (style.underline && allowed(kNcvUnderline)) bytes += terminal_.underline;
  if (coloured) {
    bytes += WithParameters(terminal_.setForeground, CursesColour(style.foreground, colours_));
    bytes += WithParameters(terminal_.setBackground, CursesColour(style.background, colours_));
  }
  return bytes;
}

}  // namespace formpad::terminal
