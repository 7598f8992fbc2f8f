#include "terminal/terminfo_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/key_stroke_printer.h"
#include "platform/us_keyboard.h"
#include "terminal/key_decoder.h"
#include "terminfo_entry.h"

namespace formpad::terminal {
namespace {

constexpr KeyStroke Ext(std::uint8_t scanCode) {
  return {0, scanCode};
}

// The keys the program uses that an entry may describe, by capability name,
// and the PC key each must give.
struct Capability {
  const char* name;
  KeyStroke expected;
};
constexpr std::array<Capability, 18> kCapabilities = {{
    {"kf1", Ext(scan::kF1)},
    {"khome", Ext(scan::kHome)},
    {"kend", Ext(scan::kEnd)},
    {"kich1", Ext(scan::kIns)},
    {"kdch1", Ext(scan::kDel)},
    {"kpp", Ext(scan::kPgUp)},
    {"knp", Ext(scan::kPgDn)},
    {"kcuu1", Ext(scan::kUp)},
    {"kcud1", Ext(scan::kDown)},
    {"kcub1", Ext(scan::kLeft)},
    {"kcuf1", Ext(scan::kRight)},
    {"kcbt", Ext(scan::kTab)},  // Shift-Tab
    {"kHOM5", Ext(scan::kCtrlHome)},
    {"kEND5", Ext(scan::kCtrlEnd)},
    {"kPRV5", Ext(scan::kCtrlPgUp)},
    {"kNXT5", Ext(scan::kCtrlPgDn)},
    {"kLFT5", Ext(scan::kCtrlLeft)},
    {"kRIT5", Ext(scan::kCtrlRight)},
}};

// The entries of the terminals people run the program in, as Debian ships
// them in ncurses-base and ncurses-term. foot's full entry comes with foot's
// own package; ncurses-term has its keys as foot+base. The last three are
// there because the built-in reading takes their strings for other keys or
// none: FreeBSD's console, a Sun console and a VT52.
constexpr auto kEntries = std::to_array<std::string_view>({
    "xterm",
    "xterm-256color",
    "rxvt-unicode",
    "linux",
    "screen",
    "screen-256color",
    "tmux-256color",
    "vt220",
    "putty",
    "konsole",
    "vte-256color",
    "kitty",
    "alacritty",
    "foot+base",
    "st-256color",
    "cons25",
    "sun",
    "vt52",
});

std::vector<KeyStroke> Decode(const LearnedKeys& learned, std::string_view bytes, std::size_t piece,
                              bool& held) {
  KeyDecoder decoder(true, learned);
  std::vector<KeyStroke> keys;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    decoder.Feed(bytes.substr(at, piece));
    while (const auto key = decoder.Next()) keys.push_back(*key);
  }
  held = decoder.HasPending();
  return keys;
}

class TerminfoKeysTable : public ::testing::TestWithParam<std::string_view> {};

// Every key the entry has a string for is learned as its own key, and the
// string decodes to that key as soon as it is in, whole or a byte at a time,
// with nothing left held for the Esc delay. Nothing else is learned.
TEST_P(TerminfoKeysTable, LearnsAndDecodesTheEntrysKeys) {
  const CurrentEntry entry(GetParam());
  ASSERT_TRUE(entry.Loaded()) << "no terminfo entry " << GetParam()
                              << " here: install ncurses-base and ncurses-term";
  const LearnedKeys learned = ReadTerminfoKeys();
  std::size_t escapeStrings = 0;
  for (const Capability& capability : kCapabilities) {
    const std::string sequence = EntryString(capability.name);
    SCOPED_TRACE(testing::Message() << capability.name);
    const auto found =
        std::find_if(learned.begin(), learned.end(),
                     [&sequence](const LearnedKey& key) { return key.sequence == sequence; });
    // DEL or ^H for Delete is the built-in reading's, which takes it for
    // Backspace.
    if (sequence.empty() || sequence[0] != '\033') {
      EXPECT_EQ(found, learned.end());
      continue;
    }
    ++escapeStrings;
    ASSERT_NE(found, learned.end());
    EXPECT_EQ(PcKeyStroke(found->press), capability.expected);
    for (const std::size_t piece : {sequence.size(), std::size_t{1}}) {
      SCOPED_TRACE(testing::Message() << "fed " << piece << " bytes at a time");
      bool held = true;
      EXPECT_EQ(Decode(learned, sequence, piece, held), std::vector{capability.expected});
      EXPECT_FALSE(held);
    }
  }
  EXPECT_EQ(learned.size(), escapeStrings);
}

INSTANTIATE_TEST_SUITE_P(DebianEntries, TerminfoKeysTable, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<std::string_view>& param) {
                           std::string name(param.param);
                           std::replace_if(
                               name.begin(), name.end(),
                               [](unsigned char c) { return std::isalnum(c) == 0; }, '_');
                           return name;
                         });

}  // namespace
}  // namespace formpad::terminal
