#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "terminal/presenter.h"
#include "terminfo_entry.h"

namespace formpad::terminal {
namespace {

TEST(WithoutPaddingTest, TakesOutEveryPaddingAndNothingElse) {
  struct Case {
    std::string_view capability;
    std::string_view expected;
  };
  for (const Case& c : {
           // vt100's cup and sgr0, the strings a crash sends last.
           Case{"\033[%i%p1%d;%p2%dH$<5>", "\033[%i%p1%d;%p2%dH"},
           Case{"\033[m\017$<2>", "\033[m\017"},
           // Proportional and mandatory padding, in front and in the middle.
           Case{"$<2*/>\033[J", "\033[J"},
           Case{"\033[?5h$<100/>\033[?5l", "\033[?5h\033[?5l"},
           Case{"a$<1.5*>b$<3>c", "abc"},
           // A dollar or an angle bracket alone is text.
           Case{"$5 <x> >", "$5 <x> >"},
           Case{"\033[H$", "\033[H$"},
           // Padding cut short is dropped all the same.
           Case{"\033[H$<5", "\033[H"},
           // Padding that the taking out of another puts together.
           Case{"$$<1><5>x", "x"},
           Case{"", ""},
       }) {
    SCOPED_TRACE(testing::Message() << '"' << c.capability << '"');
    EXPECT_EQ(WithoutPadding(c.capability), c.expected);
  }
}

// The entries are the ones Debian ships in ncurses-base and ncurses-term.
// Its generic ones ("unknown") have no cup, and setupterm refuses them and
// the hardcopy ones (lpr) before the question comes up.
TEST(UnusableTerminalReasonTest, RefusesTypesThatCannotCarryAFullScreen) {
  struct Case {
    const char* entry;
    std::string_view reason;  // a word of it; empty for a usable type
  };
  for (const Case& c : {
           Case{"xterm-256color", ""},
           Case{"vt100", ""},
           Case{"linux", ""},
           Case{"screen", ""},
           Case{"dumb", "cursor"},
           Case{"glasstty", "cursor"},
       }) {
    SCOPED_TRACE(c.entry);
    const CurrentEntry entry(c.entry);
    ASSERT_TRUE(entry.Loaded()) << "no terminfo entry here: install ncurses-base and ncurses-term";
    const std::string reason = UnusableTerminalReason();
    if (c.reason.empty()) {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
  }
}

}  // namespace
}  // namespace formpad::terminal
