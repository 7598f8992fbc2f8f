#include "terminal/screen_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

#include "terminal/cell_look.h"
#include "terminal/terminal_capabilities.h"
#include "terminfo_entry.h"

namespace formpad::terminal {
namespace {

// The strings of xterm's entry that the writer uses, written out so that a
// test reads as the bytes a terminal gets; tparm needs a loaded entry.
TerminalCapabilities Xterm() {
  TerminalCapabilities xterm;
  xterm.autoMargins = true;
  xterm.eatsNewline = true;
  xterm.colours = 8;
  xterm.cursorAddress = "\033[%i%p1%d;%p2%dH";
  xterm.cursorLeft = "\b";
  xterm.cursorRight = "\033[C";
  xterm.cursorLeftBy = "\033[%p1%dD";
  xterm.cursorRightBy = "\033[%p1%dC";
  xterm.clearScreen = "\033[H\033[2J";
  xterm.clearToLineEnd = "\033[K";
  xterm.attributesOff = "\033[m";
  xterm.bold = "\033[1m";
  xterm.reverse = "\033[7m";
  xterm.underline = "\033[4m";
  xterm.setForeground = "\033[3%p1%dm";
  xterm.setBackground = "\033[4%p1%dm";
  xterm.defaultColours = "\033[39;49m";
  xterm.lineDrawingOn = "\033(0";
  xterm.lineDrawingOff = "\033(B";
  xterm.lineDrawingMap = "qqxx";
  return xterm;
}

// A writer on a pipe, and what it wrote.
class Written {
 public:
  explicit Written(TerminalCapabilities terminal = Xterm())
      : entry_("xterm"), fds_(Pipe()), writer_(fds_[1], std::move(terminal)) {
    writer_.SetSize(25, 80);
  }
  ~Written() {
    close(fds_[0]);
    close(fds_[1]);
  }
  Written(const Written&) = delete;
  Written& operator=(const Written&) = delete;

  ScreenWriter& Writer() { return writer_; }
  // Everything flushed since the last call.
  std::string Take() {
    writer_.Flush();
    std::string bytes;
    std::array<char, 4096> buffer{};
    for (ssize_t got; (got = read(fds_[0], buffer.data(), buffer.size())) > 0;) {
      bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  static std::array<int, 2> Pipe() {
    std::array<int, 2> fds{};
    EXPECT_EQ(pipe2(fds.data(), O_NONBLOCK | O_CLOEXEC), 0);
    return fds;
  }

  CurrentEntry entry_;
  std::array<int, 2> fds_;
  ScreenWriter writer_;
};

Glyph Character(std::string_view bytes, bool lineDrawing = false) {
  Glyph glyph;
  for (char byte : bytes) glyph.bytes.at(glyph.length++) = byte;
  glyph.lineDrawing = lineDrawing;
  return glyph;
}

constexpr CellStyle kPlain{};

// A Backspace at a field's end is the blank between two one-column moves,
// and typing on is the character alone: no search, no absolute move.
TEST(ScreenWriterTest, AKeystrokeIsItsCellAndTheShortestMove) {
  Written written;
  ScreenWriter& writer = written.Writer();
  writer.Clear();
  writer.MoveTo(8, 40);
  written.Take();
  writer.Put(8, 40, kPlain, Character("x"));
  EXPECT_EQ(written.Take(), "x");
  writer.Put(8, 40, kPlain, Character("\u2592"));
  writer.MoveTo(8, 40);
  EXPECT_EQ(written.Take(), "\b\u2592\b");
}

TEST(ScreenWriterTest, MovesTakeTheFewestBytes) {
  struct Case {
    int row, column;
    std::string_view bytes;
  };
  const Case cases[] = {
      {8, 38, "\b\b"},         // from (8, 40)
      {8, 35, "\033[5D"},      // five backspaces are more than a move by five
      {8, 41, "\033[C"},       // one column on
      {8, 43, "\033[3C"},      // three columns on
      {9, 40, "\033[10;41H"},  // another row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Written written;
    written.Writer().MoveTo(8, 40);
    written.Take();
    written.Writer().MoveTo(c.row, c.column);
    EXPECT_EQ(written.Take(), c.bytes);
  }
  Written written;
  written.Writer().MoveTo(3, 4);
  EXPECT_EQ(written.Take(), "\033[4;5H") << "from where the writer does not know";
}

// Terminals disagree on where a character in the last column leaves the
// cursor, so the next move is absolute; where the window's last cell would
// scroll it (auto margins without xenl), that cell is not written.
TEST(ScreenWriterTest, TheLastColumnAndTheLastCell) {
  Written written;
  ScreenWriter& writer = written.Writer();
  writer.Clear();
  writer.Put(3, 79, kPlain, Character("a"));
  writer.MoveTo(3, 78);
  EXPECT_EQ(written.Take(), "\033[39;49m\033[m\033[H\033[2J\033[4;80Ha\033[4;79H");

  TerminalCapabilities scrolls = Xterm();
  scrolls.eatsNewline = false;
  Written old(scrolls);
  old.Writer().Clear();
  old.Take();
  old.Writer().Put(24, 79, kPlain, Character("z"));
  old.Writer().Put(24, 78, kPlain, Character("y"));
  EXPECT_EQ(old.Take(), "\033[25;79Hy");
}

TEST(ScreenWriterTest, StylesAreSentOnlyWhenTheyChange) {
  Written written;
  ScreenWriter& writer = written.Writer();
  writer.Clear();
  written.Take();
  CellStyle bold;
  bold.bold = true;
  CellStyle blueOnCyan;
  blueOnCyan.coloured = true;
  blueOnCyan.foreground = 1;
  blueOnCyan.background = 3;
  writer.Put(0, 0, bold, Character("a"));
  writer.Put(0, 1, bold, Character("b"));
  writer.Put(0, 2, blueOnCyan, Character("c"));
  writer.Put(0, 3, kPlain, Character("d"));
  EXPECT_EQ(written.Take(),
            "\033[m\033[1mab"
            "\033[m\033[34m\033[46mc"
            "\033[39;49m\033[md");

  // The linux console cannot underline in colour (ncv 2).
  TerminalCapabilities console = Xterm();
  console.noColourVideo = 2;
  Written onConsole(console);
  onConsole.Writer().Clear();
  onConsole.Take();
  CellStyle underlined = blueOnCyan;
  underlined.underline = true;
  onConsole.Writer().Put(0, 0, underlined, Character("u"));
  EXPECT_EQ(onConsole.Take(), "\033[m\033[34m\033[46mu");
}

// Line drawing is switched on for its glyphs and off before other text and
// before a style change, since sgr0 need not switch it off.
TEST(ScreenWriterTest, LineDrawingIsSwitchedAroundItsGlyphs) {
  Written written;
  ScreenWriter& writer = written.Writer();
  writer.Clear();
  written.Take();
  CellStyle reverse;
  reverse.reverse = true;
  writer.Put(0, 0, kPlain, Character("q", true));
  writer.Put(0, 1, kPlain, Character("q", true));
  writer.Put(0, 2, kPlain, Character("A"));
  writer.Put(0, 3, kPlain, Character("x", true));
  writer.Put(0, 4, reverse, Character("B"));
  EXPECT_EQ(written.Take(), "\033(0qq\033(BA\033(0x\033(B\033[m\033[7mB");
}

// Everything kept goes out at the flush, in order, capability strings with
// their padding out; a clear starts from the terminal's own colours.
TEST(ScreenWriterTest, EverythingKeptGoesOutWithoutPadding) {
  Written written;
  ScreenWriter& writer = written.Writer();
  writer.Send("\033[?5h$<100/>\033[?5l");
  writer.Clear();
  writer.Text(1, 2, "Hi", kPlain);
  EXPECT_EQ(written.Take(), "\033[?5h\033[?5l\033[39;49m\033[m\033[H\033[2J\033[2;3HHi");
  EXPECT_EQ(written.Take(), "") << "nothing twice";
}

}  // namespace
}  // namespace formpad::terminal
