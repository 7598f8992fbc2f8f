#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace formpad {

// Failures show keys as {character, scan code}. Static: tests elsewhere may
// want their own.
static void PrintTo(const KeyStroke& key, std::ostream* os) {
  *os << '{' << int{key.character} << ',' << int{key.scanCode} << '}';
}

namespace terminal {
namespace {

constexpr KeyStroke Ext(std::uint8_t scanCode) {
  return {0, scanCode};
}

constexpr KeyStroke kEsc{27, 1};
constexpr KeyStroke kEnter{13, 28};
constexpr KeyStroke kTab{9, 15};
constexpr KeyStroke kBackspace{8, 14};
constexpr KeyStroke kShiftTab = Ext(15);
constexpr KeyStroke kHome = Ext(71);
constexpr KeyStroke kUp = Ext(72);
constexpr KeyStroke kPgUp = Ext(73);
constexpr KeyStroke kLeft = Ext(75);
constexpr KeyStroke kRight = Ext(77);
constexpr KeyStroke kEnd = Ext(79);
constexpr KeyStroke kDown = Ext(80);
constexpr KeyStroke kPgDn = Ext(81);
constexpr KeyStroke kIns = Ext(82);
constexpr KeyStroke kDel = Ext(83);

struct Case {
  std::string_view name;
  std::string bytes;
  std::vector<KeyStroke> expected;
  // Bytes are still held when the input ends; they come out on the time-out.
  bool held = false;
  bool utf8 = true;
  // The Esc delay also runs out after this many bytes.
  std::size_t timeOutAt = std::string::npos;
};

// ESC is written "\033": a hex escape would swallow a following letter A-F.
const std::vector<Case> kCases = {
    // Typed text and control keys, alike on every terminal.
    {"letters", "aqzAQZ", {{'a', 30}, {'q', 16}, {'z', 44}, {'A', 30}, {'Q', 16}, {'Z', 44}}},
    {"letter_rows",
     "wertyuiopsdfghjklxcvbnm",
     {{'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22}, {'i', 23}, {'o', 24},
      {'p', 25}, {'s', 31}, {'d', 32}, {'f', 33}, {'g', 34}, {'h', 35}, {'j', 36}, {'k', 37},
      {'l', 38}, {'x', 45}, {'c', 46}, {'v', 47}, {'b', 48}, {'n', 49}, {'m', 50}}},
    {"digit_row",
     "1234567890-=",
     {{'1', 2},
      {'2', 3},
      {'3', 4},
      {'4', 5},
      {'5', 6},
      {'6', 7},
      {'7', 8},
      {'8', 9},
      {'9', 10},
      {'0', 11},
      {'-', 12},
      {'=', 13}}},
    {"shifted_digit_row",
     "!@#$%^&*()_+",
     {{'!', 2},
      {'@', 3},
      {'#', 4},
      {'$', 5},
      {'%', 6},
      {'^', 7},
      {'&', 8},
      {'*', 9},
      {'(', 10},
      {')', 11},
      {'_', 12},
      {'+', 13}}},
    {"punctuation_and_space",
     "[]{};:'\"`~\\|,<.>/? ",
     {{'[', 26},
      {']', 27},
      {'{', 26},
      {'}', 27},
      {';', 39},
      {':', 39},
      {'\'', 40},
      {'"', 40},
      {'`', 41},
      {'~', 41},
      {'\\', 43},
      {'|', 43},
      {',', 51},
      {'<', 51},
      {'.', 52},
      {'>', 52},
      {'/', 53},
      {'?', 53},
      {' ', 57}}},
    {"enter_and_tab", "\r\t", {kEnter, kTab}},
    {"backspace_as_del_or_ctrl_h", "\177\b", {kBackspace, kBackspace}},
    {"ctrl_j", "\n", {{10, 36}}},
    {"ctrl_letters",
     "\001\003\005\024\025\027\031\032",
     {{1, 30}, {3, 46}, {5, 18}, {20, 20}, {21, 22}, {23, 17}, {25, 21}, {26, 44}}},
    {"ctrl_symbols", "\034\035\036\037", {{28, 43}, {29, 27}, {30, 7}, {31, 12}}},
    {"ctrl_space", std::string(1, '\0'), {Ext(3)}},

    // Esc, and Alt as ESC and a key.
    {"esc_alone_is_held", "\033", {kEsc}, true},
    {"esc_esc", "\033\033", {kEsc, kEsc}, true},
    {"esc_esc_letter", "\033\033p", {kEsc, Ext(25)}},
    {"alt_letters",
     "\033p\033P\033q\033e\033m\033c\033h",
     {Ext(25), Ext(25), Ext(16), Ext(18), Ext(50), Ext(46), Ext(35)}},
    {"alt_digit_row",
     "\0331\0339\0330\033-\033=\033!",
     {Ext(120), Ext(128), Ext(129), Ext(130), Ext(131), Ext(120)}},
    {"alt_punctuation_and_space", "\033,\033/\033;\033 ", {Ext(51), Ext(53), Ext(39), {' ', 57}}},
    {"esc_then_control_byte", "\033\r\033\177", {kEsc, kEnter, kEsc, kBackspace}},
    {"esc_then_non_ascii", "\033\xc3\xa9", {kEsc, {130, 0}}},
    {.name = "esc_time_out_then_p",
     .bytes = "\033p",
     .expected = {kEsc, {'p', 25}},
     .timeOutAt = 1},
    {"esc_bracket_alone_is_alt_bracket", "\033[", {Ext(26)}, true},
    {"esc_o_alone_is_alt_o", "\033O", {Ext(24)}, true},
    {"unfinished_sequence_is_esc_then_typed",
     "\033[1;5",
     {kEsc, {'[', 26}, {'1', 2}, {';', 39}, {'5', 6}},
     true},
    {"unfinished_ss3_is_esc_then_typed", "\033O5", {kEsc, {'O', 24}, {'5', 6}}, true},
    {.name = "sequence_cut_by_time_out",
     .bytes = "\033[1;5D",
     .expected = {kEsc, {'[', 26}, {'1', 2}, {';', 39}, {'5', 6}, {'D', 32}},
     .timeOutAt = 5},

    // xterm and its kin, normal and application mode.
    {"xterm_cursor_keys",
     "\033[A\033[B\033[C\033[D\033[H\033[F",
     {kUp, kDown, kRight, kLeft, kHome, kEnd}},
    {"xterm_application_cursor_keys",
     "\033OA\033OB\033OC\033OD\033OH\033OF",
     {kUp, kDown, kRight, kLeft, kHome, kEnd}},
    {"xterm_editing_keys", "\033[2~\033[3~\033[5~\033[6~", {kIns, kDel, kPgUp, kPgDn}},
    {"xterm_function_keys",
     "\033OP\033OQ\033OR\033OS\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~\033[23~\033[24~",
     {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63), Ext(64), Ext(65), Ext(66), Ext(67), Ext(68),
      Ext(133), Ext(134)}},
    {"xterm_shift_tab", "\033[Z", {kShiftTab}},
    {"xterm_ctrl_cursor_keys",
     "\033[1;5H\033[1;5F\033[5;5~\033[6;5~\033[1;5D\033[1;5C\033[1;5A\033[1;5B\033[2;5~\033[3;5~",
     {Ext(119), Ext(117), Ext(132), Ext(118), Ext(115), Ext(116), Ext(141), Ext(145), Ext(146),
      Ext(147)}},
    {"xterm_ctrl_with_shift_or_alt_is_ctrl",
     "\033[1;6D\033[1;7C\033[1;8H",
     {Ext(115), Ext(116), Ext(119)}},
    {"xterm_shift_or_alt_cursor_keys_are_plain",
     "\033[1;2A\033[1;3B\033[1;2H\033[1;3F\033[5;2~\033[6;3~\033[3;2~",
     {kUp, kDown, kHome, kEnd, kPgUp, kPgDn, kDel}},
    {"xterm_shift_function_keys",
     "\033[1;2P\033[1;2Q\033[1;2R\033[1;2S\033[15;2~\033[17;2~\033[18;2~\033[19;2~\033[20;2~\033["
     "21;2~",
     {Ext(84), Ext(85), Ext(86), Ext(87), Ext(88), Ext(89), Ext(90), Ext(91), Ext(92), Ext(93)}},
    {"xterm_ctrl_function_keys",
     "\033[1;5P\033[1;5Q\033[1;5R\033[1;5S\033[15;5~\033[17;5~\033[18;5~\033[19;5~\033[20;5~\033["
     "21;5~",
     {Ext(94), Ext(95), Ext(96), Ext(97), Ext(98), Ext(99), Ext(100), Ext(101), Ext(102),
      Ext(103)}},
    {"xterm_alt_function_keys",
     "\033[1;3P\033[1;3Q\033[1;3R\033[1;3S\033[15;3~\033[17;3~\033[18;3~\033[19;3~\033[20;3~\033["
     "21;3~",
     {Ext(104), Ext(105), Ext(106), Ext(107), Ext(108), Ext(109), Ext(110), Ext(111), Ext(112),
      Ext(113)}},
    {"xterm_modified_f11_f12",
     "\033[23;2~\033[24;2~\033[23;5~\033[24;5~\033[23;3~\033[24;3~",
     {Ext(135), Ext(136), Ext(137), Ext(138), Ext(139), Ext(140)}},
    {"xterm_old_ss3_modifier",
     "\033O2P\033O5Q\033O3R\033O5D\033O2A",
     {Ext(84), Ext(95), Ext(106), Ext(115), kUp}},
    {"xterm_keypad_5_without_numlock", "\033[E\033OE\033[1;5E", {Ext(76), Ext(76), Ext(143)}},
    {"xterm_application_keypad_digits",
     "\033Op\033Oq\033Or\033Os\033Ot\033Ou\033Ov\033Ow\033Ox\033Oy",
     {{'0', 82},
      {'1', 79},
      {'2', 80},
      {'3', 81},
      {'4', 75},
      {'5', 76},
      {'6', 77},
      {'7', 71},
      {'8', 72},
      {'9', 73}}},
    {"xterm_application_keypad_operators",
     "\033OM\033Ok\033Om\033Oj\033Oo\033On",
     {kEnter, {'+', 78}, {'-', 74}, {'*', 55}, {'/', 53}, {'.', 83}}},
    {"cursor_position_report_is_no_f3", "\033[12;5R\033[1;5R", {Ext(96)}},

    // tmux and screen: VT220 editing keys, xterm's modifiers.
    {"tmux_screen_keys",
     "\033[1~\033[4~\033OA\033[A\033OP\033[15~\033[1;5H\033[1;5D",
     {kHome, kEnd, kUp, kUp, Ext(59), Ext(63), Ext(119), Ext(115)}},

    // The Linux console.
    {"linux_console_function_keys",
     "\033[[A\033[[B\033[[C\033[[D\033[[E\033[17~\033[24~",
     {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63), Ext(64), Ext(134)}},
    {"linux_console_editing_keys",
     "\033[1~\033[4~\033[2~\033[3~\033[5~\033[6~\033[G",
     {kHome, kEnd, kIns, kDel, kPgUp, kPgDn, Ext(76)}},
    {"linux_console_shift_function_keys",
     "\033[25~\033[26~\033[28~\033[29~\033[31~\033[32~\033[33~\033[34~",
     {Ext(86), Ext(87), Ext(88), Ext(89), Ext(90), Ext(91), Ext(92), Ext(93)}},
    {"linux_console_keypad_plus", "\033Ol", {{'+', 78}}},
    {"linux_console_shift_tab", "\033\t", {Ext(15)}},
    {"ss3_with_too_many_parameters", "\033O;;;;;Ax", {{'x', 45}}},
    {"linux_console_unfinished_function_key", "\033[[", {kEsc, {'[', 26}, {'[', 26}}, true},

    // rxvt.
    {"rxvt_home_end_f1_to_f4",
     "\033[7~\033[8~\033[11~\033[12~\033[13~\033[14~",
     {kHome, kEnd, Ext(59), Ext(60), Ext(61), Ext(62)}},
    {"rxvt_ctrl_editing_keys",
     "\033[7^\033[8^\033[5^\033[6^\033[2^\033[3^",
     {Ext(119), Ext(117), Ext(132), Ext(118), Ext(146), Ext(147)}},
    {"rxvt_ctrl_arrows", "\033Od\033Oc\033Oa\033Ob", {Ext(115), Ext(116), Ext(141), Ext(145)}},
    {"rxvt_shift_arrows_are_plain", "\033[a\033[b\033[c\033[d", {kUp, kDown, kRight, kLeft}},
    {"rxvt_ctrl_function_keys",
     "\033[11^\033[15^\033[17^\033[21^\033[23^\033[24^",
     {Ext(94), Ext(98), Ext(99), Ext(103), Ext(137), Ext(138)}},
    {"rxvt_shift_keys",
     "\033[23$\033[24$\033[7$\033[8$\033[2$\033[3$",
     {Ext(135), Ext(136), kHome, kEnd, kIns, kDel}},

    // Keys named by character code: CSI u (kitty, foot) and modifyOtherKeys.
    {"csi_u_named_keys",
     "\033[9u\033[9;2u\033[13u\033[27u\033[127u",
     {kTab, kShiftTab, kEnter, kEsc, kBackspace}},
    {"csi_u_letters",
     "\033[97u\033[97;2u\033[97;5u\033[112;3u\033[113;7u\033[109;5u",
     {{'a', 30}, {'A', 30}, {1, 30}, Ext(25), Ext(16), {13, 50}}},
    {"csi_u_other_modified_keys",
     "\033[13;5u\033[27;3u\033[127;3u\033[49;3u\033[32;5u\033[49;2u",
     {{10, 28}, Ext(1), Ext(14), Ext(120), Ext(3), {'!', 2}}},
    {"kitty_sub_fields", "\033[97:65;2u\033[101;5:1u", {{'A', 30}, {5, 18}}},
    {"modify_other_keys",
     "\033[27;5;101~\033[27;3;113~\033[27;2;9~\033[27;5;13~\033[27;5;9~",
     {{5, 18}, Ext(16), kShiftTab, {10, 28}, Ext(148)}},

    // Reports and markers that are no keys.
    {"focus_events_vanish", "\033[Ia\033[O", {{'a', 30}}},
    {"bracketed_paste_markers_vanish", "\033[200~q\r\033[201~", {{'q', 16}, kEnter}},
    {"sgr_mouse_reports_vanish", "\033[<0;10;5M\033[<0;10;5mx", {{'x', 45}}},
    {"x10_mouse_report_vanishes",
     "\033[M\x23\177\xc3"
     "q",
     {{'q', 16}}},
    {"urxvt_mouse_report_vanishes", "\033[32;10;5Mx", {{'x', 45}}},
    {"unknown_sequences_vanish", "\033[?1;2c\033[5n\033[>0;95;0c\033[3 q\033[99~z", {{'z', 44}}},
    {"broken_sequence_drops_its_start", "\033[1;\r", {kEnter}},
    {"broken_ss3_drops_its_start", "\033O5\r", {kEnter}},
    {"overlong_sequence_is_dropped", "\033[" + std::string(200, '1') + "~x", {{'x', 45}}},
    {"overlong_sequence_still_arriving_is_held", "\033[" + std::string(100, ';'), {}, true},

    // Text beyond ASCII.
    {"utf8_text", "\xc3\xa9\xe2\x96\x92\xc2\xa0\xc3\x87", {{130, 0}, {177, 0}, {255, 0}, {128, 0}}},
    {"utf8_without_cp437_glyph_is_dropped",
     "\xe2\x82\xac"
     "a\xf0\x9f\x98\x80"
     "b",
     {{'a', 30}, {'b', 48}}},
    {"utf8_invalid_bytes_are_dropped",
     "\xff\xc3(\x80"
     "a\xc0\xaf\xed\xa0\x80"
     "c",
     {{'(', 10}, {'a', 30}, {'c', 46}}},
    {"utf8_cut_short_is_held_then_dropped", "\xe2\x96", {}, true},
    {"utf8_cut_short_by_an_escape", "\xe2\033p", {Ext(25)}},
    {.name = "latin1_text",
     .bytes = "\xe9\xa0\xb1\x85\xe3",
     .expected = {{130, 0}, {255, 0}, {241, 0}},
     .utf8 = false},
};

void Drain(KeyDecoder& decoder, std::vector<KeyStroke>& keys) {
  while (const auto key = decoder.Next()) keys.push_back(*key);
}

struct Outcome {
  std::vector<KeyStroke> keys;
  bool heldAtEnd = false;
  bool heldAfterTimeOut = false;
};

// Feeds a case's bytes `piece` bytes at a time, lets the Esc delay run out
// where the case says, and once more at the end.
Outcome Type(const Case& test, std::size_t piece) {
  KeyDecoder decoder(test.utf8);
  Outcome outcome;
  const auto feed = [&](std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      decoder.Feed(bytes.substr(at, piece));
      Drain(decoder, outcome.keys);
    }
  };
  const std::string_view bytes = test.bytes;
  feed(bytes.substr(0, test.timeOutAt));
  if (test.timeOutAt < bytes.size()) {
    decoder.ExpirePending();
    Drain(decoder, outcome.keys);
    feed(bytes.substr(test.timeOutAt));
  }
  outcome.heldAtEnd = decoder.HasPending();
  decoder.ExpirePending();
  Drain(decoder, outcome.keys);
  outcome.heldAfterTimeOut = decoder.HasPending();
  return outcome;
}

class KeyDecoderTable : public ::testing::TestWithParam<Case> {};

// Every case is also fed in pieces of one, two and three bytes: a sequence
// split over several reads must decode as if it came at once.
TEST_P(KeyDecoderTable, DecodesWholeOrInPieces) {
  const Case& test = GetParam();
  for (const std::size_t piece : {std::max<std::size_t>(test.bytes.size(), 1), std::size_t{1},
                                  std::size_t{2}, std::size_t{3}}) {
    SCOPED_TRACE(testing::Message() << "fed " << piece << " bytes at a time");
    const Outcome outcome = Type(test, piece);
    EXPECT_EQ(outcome.keys, test.expected);
    EXPECT_EQ(outcome.heldAtEnd, test.held);
    EXPECT_FALSE(outcome.heldAfterTimeOut);
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyDecoderTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

// Pseudo-random bytes, half of them drawn from those that start and continue
// sequences, so that the decoder's deeper states are reached too.
std::string LineNoise(std::uint32_t seed, std::size_t length) {
  constexpr std::string_view kSequenceBytes =
      "\033\033\033[[O;;0123456789~^$@:<?M\xc3\xe2\x80\x9f\xf0";
  std::mt19937 random(seed);
  std::string noise;
  for (std::size_t i = 0; i < length; ++i) {
    const auto r = static_cast<std::uint32_t>(random());
    noise += (r & 1) != 0 ? kSequenceBytes[(r >> 1) % kSequenceBytes.size()]
                          : static_cast<char>(r >> 24);
  }
  return noise;
}

TEST(KeyDecoderTest, LineNoiseDecodesAlikeInAnyPiecesAndNeverStaysHeld) {
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "Latin-1");
    const std::string noise = LineNoise(utf8 ? 1 : 2, 6000);

    KeyDecoder whole(utf8);
    std::vector<KeyStroke> wholeKeys;
    whole.Feed(noise);
    whole.ExpirePending();
    Drain(whole, wholeKeys);
    EXPECT_FALSE(whole.HasPending());

    KeyDecoder pieces(utf8);
    KeyDecoder timedOut(utf8);
    std::vector<KeyStroke> pieceKeys;
    std::vector<KeyStroke> timedOutKeys;
    std::mt19937 random(3);
    for (std::size_t at = 0; at < noise.size();) {
      const std::size_t piece = 1 + random() % 16;
      pieces.Feed(std::string_view(noise).substr(at, piece));
      Drain(pieces, pieceKeys);
      timedOut.Feed(std::string_view(noise).substr(at, piece));
      timedOut.ExpirePending();
      EXPECT_FALSE(timedOut.HasPending());
      Drain(timedOut, timedOutKeys);
      at += piece;
    }
    pieces.ExpirePending();
    Drain(pieces, pieceKeys);
    EXPECT_FALSE(pieces.HasPending());
    EXPECT_EQ(pieceKeys, wholeKeys);
    EXPECT_FALSE(wholeKeys.empty());
    EXPECT_FALSE(timedOutKeys.empty());
  }
}

}  // namespace
}  // namespace terminal
}  // namespace formpad
