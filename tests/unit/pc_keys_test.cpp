#include "platform/pc_keys.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fakes/key_stroke_printer.h"
#include "platform/us_keyboard.h"

namespace formpad {
namespace {

constexpr KeyStroke Ext(std::uint8_t scanCode) {
  return {0, scanCode};
}

constexpr Modifiers kCtrlAlt{false, true, true};
constexpr Modifiers kCtrlShift{true, false, true};
constexpr Modifiers kAll{true, true, true};

struct Case {
  std::string_view name;
  KeyPress press;
  std::optional<KeyStroke> expected;
};

// What the terminal tests reach only through some terminal's bytes, and the
// edges of each rule.
const std::vector<Case> kCases = {
    // Ctrl gives the control code of the key's character in '@'..'_'.
    {"ctrl_capital_letter", Typed('A', kCtrl), KeyStroke{1, scan::kA}},
    {"ctrl_z", Typed('z', kCtrl), KeyStroke{26, scan::kZ}},
    {"ctrl_2_is_nul", Typed('2', kCtrl), Ext(scan::kDigit2)},
    {"ctrl_at_is_ctrl_2", Typed('@', kCtrl), Ext(scan::kDigit2)},
    {"ctrl_space_is_ctrl_2", Typed(' ', kCtrl), Ext(scan::kDigit2)},
    {"ctrl_underscore", Typed('_', kCtrl), KeyStroke{31, ScanCodeOf('-')}},
    {"ctrl_brace_is_ctrl_bracket", Typed('{', kCtrl), KeyStroke{27, ScanCodeOf('[')}},
    {"ctrl_question_mark_is_nothing", Typed('?', kCtrl), std::nullopt},
    {"ctrl_backquote_is_nothing", Typed('`', kCtrl), std::nullopt},
    {"ctrl_1_is_nothing", Typed('1', kCtrl), std::nullopt},
    {"ctrl_semicolon_is_nothing", Typed(';', kCtrl), std::nullopt},

    // Alt gives no character, and the digit row codes of its own.
    {"alt_wins_over_ctrl", Typed('a', kCtrlAlt), Ext(scan::kA)},
    {"alt_shifted_letter", Typed('Q', kAlt), Ext(scan::kQ)},
    {"alt_shifted_digit", Typed(')', kAlt), Ext(scan::kAlt0)},
    {"alt_equals", Typed('=', kAlt), Ext(scan::kAltEquals)},
    {"alt_bracket_is_its_key", Typed('[', kAlt), Ext(ScanCodeOf('['))},
    {"alt_space_stays_a_space", Typed(' ', kAlt), KeyStroke{' ', scan::kSpace}},

    // Shift types the key's other character.
    {"shift_letter", Typed('m', kShift), KeyStroke{'M', scan::kM}},
    {"shift_slash", Typed('/', kShift), KeyStroke{'?', ScanCodeOf('/')}},
    {"shift_on_a_shifted_character", Typed('?', kShift), KeyStroke{'?', ScanCodeOf('/')}},

    // Text beyond ASCII is on no key.
    {"non_ascii_text", Typed(U'é'), KeyStroke{130, scan::kNoKey}},
    {"non_ascii_text_with_shift", Typed(U'Ç', kShift), KeyStroke{128, scan::kNoKey}},
    {"non_ascii_text_with_alt", Typed(U'é', kAlt), std::nullopt},
    {"non_ascii_text_with_ctrl", Typed(U'é', kCtrl), std::nullopt},
    {"no_cp437_glyph", Typed(U'€'), std::nullopt},
    // A glyph the code page draws at a control code is text, never that key:
    // a pasted "←y" must not answer the quit question.
    {"glyph_at_esc_is_no_key", Typed(U'←'), std::nullopt},
    {"glyph_at_ctrl_y_is_no_key", Typed(U'↓'), std::nullopt},
    {"glyph_at_enter_is_no_key", Typed(U'♪'), std::nullopt},
    {"glyph_at_ctrl_u_is_no_key", Typed(U'§'), std::nullopt},
    {"glyph_at_del_is_no_key", Typed(U'⌂'), std::nullopt},
    {"typographic_apostrophe", Typed(U'’'), KeyStroke{'\'', ScanCodeOf('\'')}},
    {"typographic_quote", Typed(U'“'), KeyStroke{'"', ScanCodeOf('\'')}},
    {"en_dash", Typed(U'–'), KeyStroke{'-', ScanCodeOf('-')}},
    {"nul_is_no_character", Typed(0), std::nullopt},
    {"control_code_is_no_character", Typed(U'\r'), std::nullopt},
    {"del_is_no_character", Typed(0x7F), std::nullopt},

    // Named keys: Alt over Ctrl over Shift, where the key has codes for them.
    {"f12_with_everything_is_alt", Pressed(NamedKey::kF12, kAll), Ext(scan::kFunctionKeys[11].alt)},
    {"f1_ctrl_over_shift", Pressed(NamedKey::kF1, kCtrlShift), Ext(scan::kFunctionKeys[0].ctrl)},
    {"cursor_key_with_alt_is_plain", Pressed(NamedKey::kPgDn, kAlt), Ext(scan::kPgDn)},
    {"cursor_key_ctrl_over_alt", Pressed(NamedKey::kHome, kCtrlAlt), Ext(scan::kCtrlHome)},
    {"enter_with_shift", Pressed(NamedKey::kEnter, kShift), KeyStroke{13, scan::kEnter}},
    {"esc_with_ctrl", Pressed(NamedKey::kEsc, kCtrl), KeyStroke{27, scan::kEsc}},
    {"backspace_with_ctrl", Pressed(NamedKey::kBackspace, kCtrl), KeyStroke{127, scan::kBackspace}},
    {"tab_with_alt", Pressed(NamedKey::kTab, kAlt), Ext(scan::kAltTab)},

    // The keypad types its character whatever is held.
    {"keypad_digit_with_ctrl", Pressed(KeypadDigit(7), kCtrl), KeyStroke{'7', scan::kHome}},
    {"keypad_point_with_alt", Pressed(NamedKey::kKeypadPoint, kAlt), KeyStroke{'.', scan::kDel}},
    {"keypad_equals_is_the_main_one", Pressed(NamedKey::kKeypadEquals),
     KeyStroke{'=', ScanCodeOf('=')}},
    {"keypad_enter_with_ctrl", Pressed(NamedKey::kKeypadEnter, kCtrl), KeyStroke{13, scan::kEnter}},
};

// A failing row shows its name rather than its bytes in memory.
void PrintTo(const Case& test, std::ostream* os) {
  *os << test.name;
}

class PcKeyStrokeTable : public ::testing::TestWithParam<Case> {};

TEST_P(PcKeyStrokeTable, GivesThePcKey) {
  EXPECT_EQ(PcKeyStroke(GetParam().press), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Presses, PcKeyStrokeTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

// A key left out of the mapping's tables would vanish on a real keyboard.
TEST(PcKeyStroke, EveryNamedKeyIsAKeyWithAnyModifiers) {
  for (auto key = NamedKey::kEsc; key <= NamedKey::kKeypadEnter;
       key = static_cast<NamedKey>(static_cast<int>(key) + 1)) {
    for (const Modifiers modifiers : {Modifiers{}, kShift, kCtrl, kAlt, kAll}) {
      const auto stroke = PcKeyStroke(Pressed(key, modifiers));
      ASSERT_TRUE(stroke.has_value()) << "named key " << static_cast<int>(key);
      EXPECT_NE(stroke->scanCode, scan::kNoKey) << "named key " << static_cast<int>(key);
    }
  }
}

// Every character a terminal can type must find its one key, and no two keys
// may share a scan code, or Alt and the menus would take one key for another.
TEST(UsKeyboard, EveryPrintableCharacterIsOnOneKeyOfItsOwn) {
  std::set<std::uint8_t> scanCodes;
  std::size_t keys = 0;
  for (const KeyRow& row : kUsKeyRows) {
    ASSERT_EQ(row.plain.size(), row.shifted.size());
    for (std::size_t at = 0; at < row.plain.size(); ++at) {
      scanCodes.insert(static_cast<std::uint8_t>(row.firstScanCode + at));
      ++keys;
    }
  }
  EXPECT_EQ(scanCodes.size(), keys);
  for (char character = ' '; character <= '~'; ++character) {
    std::size_t on = 0;
    for (const KeyRow& row : kUsKeyRows) {
      for (std::size_t at = 0; at < row.plain.size(); ++at) {
        if (row.plain[at] == character || row.shifted[at] == character) ++on;
      }
    }
    EXPECT_EQ(on, 1U) << "keys typing '" << character << "'";
  }
}

}  // namespace
}  // namespace formpad
