#include "terminal/terminal_capabilities.h"

#include <gtest/gtest.h>

#include <string>

#include "terminfo_entry.h"

namespace formpad::terminal {
namespace {

// Each field holds the capability its name says, read apart from the table
// (a name paired with the wrong field, smkx with rmkx, would show here), on
// entries with and without cursor shapes and padding.
TEST(TerminalCapabilitiesTest, EachFieldHoldsItsNamedCapability) {
  for (const char* name : {"xterm-256color", "vt100", "linux", "rxvt-unicode", "screen"}) {
    SCOPED_TRACE(name);
    const CurrentEntry entry(name);
    ASSERT_TRUE(entry.Loaded()) << "no terminfo entry here: install ncurses-base and ncurses-term";
    const TerminalCapabilities read = ReadTerminalCapabilities();
    EXPECT_FALSE(read.generic);
    EXPECT_FALSE(read.hardcopy);
    EXPECT_EQ(read.cursorAddress, EntryString("cup"));
    EXPECT_EQ(read.setCursorShape, EntryString("Ss"));
    EXPECT_EQ(read.resetCursorShape, EntryString("Se"));
    EXPECT_EQ(read.keypadTransmitOn, EntryString("smkx"));
    EXPECT_EQ(read.keypadTransmitOff, EntryString("rmkx"));
    EXPECT_EQ(read.cursorNormal, EntryString("cnorm"));
    EXPECT_EQ(read.attributesOff, EntryString("sgr0"));
    EXPECT_FALSE(read.cursorAddress.empty());
  }
}

// A name the entry has as a number or a flag, and one it lacks, are no strings.
TEST(TerminalCapabilitiesTest, WhatIsNoStringIsEmpty) {
  const CurrentEntry entry("xterm-256color");
  ASSERT_TRUE(entry.Loaded());
  EXPECT_EQ(StringCapability("cols"), "");
  EXPECT_EQ(StringCapability("am"), "");
  EXPECT_EQ(StringCapability("no-such-capability"), "");
  EXPECT_EQ(StringCapability("smkx"), "\033[?1h\033=");
}

}  // namespace
}  // namespace formpad::terminal
