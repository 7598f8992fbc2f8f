#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "fakes/key_stroke_printer.h"
#include "platform/cp437.h"
#include "platform/us_keyboard.h"

namespace formpad::terminal {
namespace {

// A key that types no character: the character byte is 0 and the scan code alone tells which key
// it was. Besides cursor and function keys this covers Alt combinations, so ESC and p must give
// Ext(scan::kP), while a plain p gives the character 'p' with that same scan code.
constexpr KeyStroke Ext(std::uint8_t scanCode) {
  return {0, scanCode};
}

// A character with the scan code of its own key, and one typed on the key
// whose plain character is `key` (On('1', '!') is Shift-1).
constexpr KeyStroke Char(char character) {
  // The cast is needed because braces refuse to narrow a char that is not a constant to the
  // unsigned byte. Char('[') is '[' with the scan code of the bracket key.
  return {static_cast<std::uint8_t>(character), ScanCodeOf(character)};
}
// Character and scan code come from different arguments here, so the expected scan code of a
// shifted character is looked up by the plain one: On('-', '_') is '_' with the scan code of the
// minus key.
constexpr KeyStroke On(char key, char typed) {
  return {static_cast<std::uint8_t>(typed), ScanCodeOf(key)};
}

// Text beyond ASCII, as its code page 437 byte.
// Typed text beyond ASCII: the code page 437 byte of the glyph, from no key.
consteval KeyStroke Text(char32_t glyph) {
  // Being consteval, this works out the code page byte during compilation and takes only a
  // constant glyph. The scan code kNoKey keeps such text apart from keys: é read from a terminal
  // says nothing about which key typed it.
  return {Cp437Code(glyph), scan::kNoKey};
}

// Function key n alone and with Shift, Ctrl or Alt.
constexpr const scan::FunctionKeyCodes& Codes(int n) {
  // n counts from 1 as on the keycaps and the table from 0, so F1 is entry 0 and F12 entry 11.
  // Nothing checks n: a 0 would turn into the largest size_t and index far outside the table.
  return scan::kFunctionKeys[static_cast<std::size_t>(n - 1)];
}
// Function keys type no character, with or without a modifier, so this helper and its three
// siblings go through Ext and differ only in which code of the entry they take.
constexpr KeyStroke F(int n) {
  return Ext(Codes(n).plain);
}
constexpr KeyStroke ShiftF(int n) {
  return Ext(Codes(n).shift);
}
constexpr KeyStroke CtrlF(int n) {
  return Ext(Codes(n).ctrl);
}
constexpr KeyStroke AltF(int n) {
  return Ext(Codes(n).alt);
}

// The character 27 is also the byte that begins escape sequences, so a lone one cannot be decoded
// at once. The esc_alone_is_held case expects this keystroke only once the delay has run out.
constexpr KeyStroke kEsc{27, scan::kEsc};
// Ctrl-M types 13 as well, and only the scan code separates the two: csi_u_letters expects {13,
// scan::kM} for Ctrl-M, not this keystroke.
constexpr KeyStroke kEnter{13, scan::kEnter};
constexpr KeyStroke kTab{9, scan::kTab};
// Terminals send either 127 or 8 for this key, and both must come out as character 8 with the
// Backspace scan code. A Ctrl-H sent as byte 8 can therefore not be told from Backspace.
constexpr KeyStroke kBackspace{8, scan::kBackspace};
// Same scan code as kTab but no character, so code that looks only at the scan code would take the
// two for one key.
constexpr KeyStroke kShiftTab = Ext(scan::kTab);
// The navigation keys from here on share their scan codes with the keypad digits. The application
// keypad case expects {'7', scan::kHome} for the digit, so it is the 0 character that marks the
// navigation key.
constexpr KeyStroke kHome = Ext(scan::kHome);
constexpr KeyStroke kUp = Ext(scan::kUp);
constexpr KeyStroke kPgUp = Ext(scan::kPgUp);
constexpr KeyStroke kLeft = Ext(scan::kLeft);
constexpr KeyStroke kRight = Ext(scan::kRight);
constexpr KeyStroke kEnd = Ext(scan::kEnd);
constexpr KeyStroke kDown = Ext(scan::kDown);
constexpr KeyStroke kPgDn = Ext(scan::kPgDn);
constexpr KeyStroke kIns = Ext(scan::kIns);
constexpr KeyStroke kDel = Ext(scan::kDel);

// One row of the table. Rows are written both by position and with designated initialisers, and
// the latter must follow declaration order, so moving or inserting a field changes what the
// positional rows mean or stops the others from compiling.
struct Case {
  // Also becomes the last part of the test's name, so it has to be unique among the rows and made
  // of letters, digits and underscores. It is a view, which suits string literals but would dangle
  // on a temporary string.
  std::string_view name;
  // A std::string rather than a C string because an input may contain a zero byte: ctrl_space is
  // built with std::string(1, '\0'), since a bare literal would end at that byte and give an empty
  // input.
  std::string bytes;
  // All keys of the whole run in order, those released by a time-out included. An empty list is a
  // real expectation: the input must be swallowed without typing anything.
  std::vector<KeyStroke> expected;
  // Bytes are still held when the input ends; they come out on the time-out.
  bool held = false;
  // False makes the decoder read Latin-1, where a byte such as \xe9 is a whole character. With
  // true the same byte is the start of a longer one and waits for the bytes after it.
  bool utf8 = true;
  // The Esc delay also runs out after this many bytes.
  std::size_t timeOutAt = std::string::npos;
  // Key strings from the terminal's own entry.
  LearnedKeys learned = {};
};

// Entries whose strings the built-in reading takes for other keys or none:
// FreeBSD's console (cons25), whose F1 starts an old mouse report, whose
// PgUp is a focus report and whose PgDn is the keypad's 5; a Sun console,
// whose keys end in 'z'; and a VT52, whose arrows and F1 are ESC and a
// capital letter, which is otherwise Alt with it.
const LearnedKeys kCons25Keys = {{"\033[M", Pressed(NamedKey::kF1)},
                                 {"\033[L", Pressed(NamedKey::kIns)},
                                 {"\033[I", Pressed(NamedKey::kPgUp)},
                                 {"\033[G", Pressed(NamedKey::kPgDn)}};
// These strings also show that a learned key is held no longer than a built-in one. In
// learned_key_cut_by_time_out the delay ends after four bytes, ESC [ 2 2, so these come out as Esc
// and typed characters, and the 4 and z that follow are plain typing rather than the end of F1.
const LearnedKeys kSunKeys = {{"\033[224z", Pressed(NamedKey::kF1)},
                              {"\033[214z", Pressed(NamedKey::kHome)}};
// ESC P is the hardest of these, as the built-in reading takes it for Alt-P or for the start of a
// control string that swallows what follows. Strings not listed keep their usual meaning: ESC a
// and ESC B stay Alt keys. The learned tables must stay above kCases, which copies them while it
// is built, because objects at namespace scope are initialised in the order they stand in the
// file.
const LearnedKeys kVt52Keys = {{"\033A", Pressed(NamedKey::kUp)},
                               {"\033D", Pressed(NamedKey::kLeft)},
                               {"\033P", Pressed(NamedKey::kF1)}};
// Two strings, one the start of the other.
const LearnedKeys kNestedKeys = {{"\033p", Pressed(NamedKey::kF1)},
                                 {"\033pq", Pressed(NamedKey::kHome)}};
// xterm's own strings, which the built-in reading already decodes alike.
const LearnedKeys kXtermKeys = {{"\033OP", Pressed(NamedKey::kF1)},
                                {"\033OH", Pressed(NamedKey::kHome)},
                                {"\033OF", Pressed(NamedKey::kEnd)},
                                {"\033[2~", Pressed(NamedKey::kIns)},
                                {"\033[3~", Pressed(NamedKey::kDel)},
                                {"\033[5~", Pressed(NamedKey::kPgUp)},
                                {"\033[6~", Pressed(NamedKey::kPgDn)},
                                {"\033OA", Pressed(NamedKey::kUp)},
                                {"\033OB", Pressed(NamedKey::kDown)},
                                {"\033OD", Pressed(NamedKey::kLeft)},
                                {"\033OC", Pressed(NamedKey::kRight)},
                                {"\033[Z", Pressed(NamedKey::kTab, kShift)},
                                {"\033[1;5H", Pressed(NamedKey::kHome, kCtrl)},
                                {"\033[1;5F", Pressed(NamedKey::kEnd, kCtrl)},
                                {"\033[5;5~", Pressed(NamedKey::kPgUp, kCtrl)},
                                {"\033[6;5~", Pressed(NamedKey::kPgDn, kCtrl)},
                                {"\033[1;5D", Pressed(NamedKey::kLeft, kCtrl)},
                                {"\033[1;5C", Pressed(NamedKey::kRight, kCtrl)}};

// ESC is written "\033": a hex escape would swallow a following letter A-F.
const std::vector<Case> kCases = {
    // Typed text and control keys, alike on every terminal.
    {"letters",
     "aqzAQZ",
     {{'a', scan::kA},
      {'q', scan::kQ},
      {'z', scan::kZ},
      {'A', scan::kA},
      {'Q', scan::kQ},
      {'Z', scan::kZ}}},
    {"letter_rows",
     "wertyuiopsdfghjklxcvbnm",
     {{'w', scan::kW}, {'e', scan::kE}, {'r', scan::kR}, {'t', scan::kT}, {'y', scan::kY},
      {'u', scan::kU}, {'i', scan::kI}, {'o', scan::kO}, {'p', scan::kP}, {'s', scan::kS},
      {'d', scan::kD}, {'f', scan::kF}, {'g', scan::kG}, {'h', scan::kH}, {'j', scan::kJ},
      {'k', scan::kK}, {'l', scan::kL}, {'x', scan::kX}, {'c', scan::kC}, {'v', scan::kV},
      {'b', scan::kB}, {'n', scan::kN}, {'m', scan::kM}}},
    {"digit_row",
     "1234567890-=",
     {{'1', scan::kDigit1},
      {'2', scan::kDigit2},
      {'3', scan::kDigit3},
      {'4', scan::kDigit4},
      {'5', scan::kDigit5},
      {'6', scan::kDigit6},
      {'7', scan::kDigit7},
      {'8', scan::kDigit8},
      {'9', scan::kDigit9},
      {'0', scan::kDigit0},
      Char('-'),
      Char('=')}},
    {"shifted_digit_row",
     "!@#$%^&*()_+",
     {{'!', scan::kDigit1},
      {'@', scan::kDigit2},
      {'#', scan::kDigit3},
      {'$', scan::kDigit4},
      {'%', scan::kDigit5},
      {'^', scan::kDigit6},
      {'&', scan::kDigit7},
      {'*', scan::kDigit8},
      {'(', scan::kDigit9},
      {')', scan::kDigit0},
      On('-', '_'),
      On('=', '+')}},
    {"punctuation_and_space",
     "[]{};:'\"`~\\|,<.>/? ",
     {Char('['),
      Char(']'),
      On('[', '{'),
      On(']', '}'),
      Char(';'),
      On(';', ':'),
      Char('\''),
      On('\'', '"'),
      Char('`'),
      On('`', '~'),
      Char('\\'),
      On('\\', '|'),
      Char(','),
      On(',', '<'),
      Char('.'),
      On('.', '>'),
      Char('/'),
      On('/', '?'),
      {' ', scan::kSpace}}},
    {"enter_and_tab", "\r\t", {kEnter, kTab}},
    {"backspace_as_del_or_ctrl_h", "\177\b", {kBackspace, kBackspace}},
    {"ctrl_j", "\n", {{10, scan::kJ}}},
    {"ctrl_letters",
     "\001\003\005\024\025\027\031\032",
     {{1, scan::kA},
      {3, scan::kC},
      {5, scan::kE},
      {20, scan::kT},
      {21, scan::kU},
      {23, scan::kW},
      {25, scan::kY},
      {26, scan::kZ}}},
    {"ctrl_symbols",
     "\034\035\036\037",
     {{28, ScanCodeOf('\\')}, {29, ScanCodeOf(']')}, {30, scan::kDigit6}, {31, ScanCodeOf('-')}}},
    {"ctrl_space", std::string(1, '\0'), {Ext(scan::kDigit2)}},

    // Esc, and Alt as ESC and a key.
    {"esc_alone_is_held", "\033", {kEsc}, true},
    {"esc_esc", "\033\033", {kEsc, kEsc}, true},
    {"esc_esc_letter", "\033\033p", {kEsc, Ext(scan::kP)}},
    {"alt_letters",
     "\033p\033P\033q\033e\033m\033c\033h",
     {Ext(scan::kP), Ext(scan::kP), Ext(scan::kQ), Ext(scan::kE), Ext(scan::kM), Ext(scan::kC),
      Ext(scan::kH)}},
    {"alt_digit_row",
     "\0331\0339\0330\033-\033=\033!",
     {Ext(scan::kAlt1), Ext(scan::kAlt9), Ext(scan::kAlt0), Ext(scan::kAltMinus),
      Ext(scan::kAltEquals), Ext(scan::kAlt1)}},
    {"alt_punctuation_and_space",
     "\033,\033/\033;\033 ",
     {Ext(ScanCodeOf(',')), Ext(ScanCodeOf('/')), Ext(ScanCodeOf(';')), {' ', scan::kSpace}}},
    {"esc_then_control_byte", "\033\r\033\177", {kEsc, kEnter, kEsc, kBackspace}},
    {"esc_then_non_ascii", "\033\xc3\xa9", {kEsc, Text(U'é')}},
    {.name = "esc_time_out_then_p",
     .bytes = "\033p",
     .expected = {kEsc, {'p', scan::kP}},
     .timeOutAt = 1},
    {"esc_bracket_alone_is_alt_bracket", "\033[", {Ext(ScanCodeOf('['))}, true},
    {"esc_o_alone_is_alt_o", "\033O", {Ext(scan::kO)}, true},
    {"unfinished_sequence_is_esc_then_typed",
     "\033[1;5",
     {kEsc, Char('['), Char('1'), Char(';'), Char('5')},
     true},
    {"unfinished_ss3_is_esc_then_typed", "\033O5", {kEsc, {'O', scan::kO}, Char('5')}, true},
    {.name = "sequence_cut_by_time_out",
     .bytes = "\033[1;5D",
     .expected = {kEsc, Char('['), Char('1'), Char(';'), Char('5'), {'D', scan::kD}},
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
     {F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), F(11), F(12)}},
    {"xterm_shift_tab", "\033[Z", {kShiftTab}},
    {"xterm_ctrl_cursor_keys",
     "\033[1;5H\033[1;5F\033[5;5~\033[6;5~\033[1;5D\033[1;5C\033[1;5A\033[1;5B\033[2;5~\033[3;5~",
     {Ext(scan::kCtrlHome), Ext(scan::kCtrlEnd), Ext(scan::kCtrlPgUp), Ext(scan::kCtrlPgDn),
      Ext(scan::kCtrlLeft), Ext(scan::kCtrlRight), Ext(scan::kCtrlUp), Ext(scan::kCtrlDown),
      Ext(scan::kCtrlIns), Ext(scan::kCtrlDel)}},
    {"xterm_ctrl_with_shift_or_alt_is_ctrl",
     "\033[1;6D\033[1;7C\033[1;8H",
     {Ext(scan::kCtrlLeft), Ext(scan::kCtrlRight), Ext(scan::kCtrlHome)}},
    {"xterm_shift_or_alt_cursor_keys_are_plain",
     "\033[1;2A\033[1;3B\033[1;2H\033[1;3F\033[5;2~\033[6;3~\033[3;2~",
     {kUp, kDown, kHome, kEnd, kPgUp, kPgDn, kDel}},
    {"xterm_shift_function_keys",
     "\033[1;2P\033[1;2Q\033[1;2R\033[1;2S\033[15;2~\033[17;2~\033[18;2~\033[19;2~\033[20;2~\033["
     "21;2~",
     {ShiftF(1), ShiftF(2), ShiftF(3), ShiftF(4), ShiftF(5), ShiftF(6), ShiftF(7), ShiftF(8),
      ShiftF(9), ShiftF(10)}},
    {"xterm_ctrl_function_keys",
     "\033[1;5P\033[1;5Q\033[1;5R\033[1;5S\033[15;5~\033[17;5~\033[18;5~\033[19;5~\033[20;5~\033["
     "21;5~",
     {CtrlF(1), CtrlF(2), CtrlF(3), CtrlF(4), CtrlF(5), CtrlF(6), CtrlF(7), CtrlF(8), CtrlF(9),
      CtrlF(10)}},
    {"xterm_alt_function_keys",
     "\033[1;3P\033[1;3Q\033[1;3R\033[1;3S\033[15;3~\033[17;3~\033[18;3~\033[19;3~\033[20;3~\033["
     "21;3~",
     {AltF(1), AltF(2), AltF(3), AltF(4), AltF(5), AltF(6), AltF(7), AltF(8), AltF(9), AltF(10)}},
    {"xterm_modified_f11_f12",
     "\033[23;2~\033[24;2~\033[23;5~\033[24;5~\033[23;3~\033[24;3~",
     {ShiftF(11), ShiftF(12), CtrlF(11), CtrlF(12), AltF(11), AltF(12)}},
    {"xterm_old_ss3_modifier",
     "\033O2P\033O5Q\033O3R\033O5D\033O2A",
     {ShiftF(1), CtrlF(2), AltF(3), Ext(scan::kCtrlLeft), kUp}},
    {"xterm_keypad_5_without_numlock",
     "\033[E\033OE\033[1;5E",
     {Ext(scan::kCenter), Ext(scan::kCenter), Ext(scan::kCtrlCenter)}},
    {"xterm_application_keypad_digits",
     "\033Op\033Oq\033Or\033Os\033Ot\033Ou\033Ov\033Ow\033Ox\033Oy",
     {{'0', scan::kIns},
      {'1', scan::kEnd},
      {'2', scan::kDown},
      {'3', scan::kPgDn},
      {'4', scan::kLeft},
      {'5', scan::kCenter},
      {'6', scan::kRight},
      {'7', scan::kHome},
      {'8', scan::kUp},
      {'9', scan::kPgUp}}},
    {"xterm_application_keypad_operators",
     "\033OM\033Ok\033Om\033Oj\033Oo\033On",
     {kEnter,
      {'+', scan::kKeypadPlus},
      {'-', scan::kKeypadMinus},
      {'*', scan::kKeypadStar},
      Char('/'),
      {'.', scan::kDel}}},
    {"cursor_position_report_is_no_f3", "\033[12;5R\033[1;5R", {CtrlF(3)}},

    // tmux and screen: VT220 editing keys, xterm's modifiers.
    {"tmux_screen_keys",
     "\033[1~\033[4~\033OA\033[A\033OP\033[15~\033[1;5H\033[1;5D",
     {kHome, kEnd, kUp, kUp, F(1), F(5), Ext(scan::kCtrlHome), Ext(scan::kCtrlLeft)}},

    // The Linux console.
    {"linux_console_function_keys",
     "\033[[A\033[[B\033[[C\033[[D\033[[E\033[17~\033[24~",
     {F(1), F(2), F(3), F(4), F(5), F(6), F(12)}},
    {"linux_console_editing_keys",
     "\033[1~\033[4~\033[2~\033[3~\033[5~\033[6~\033[G",
     {kHome, kEnd, kIns, kDel, kPgUp, kPgDn, Ext(scan::kCenter)}},
    {"linux_console_shift_function_keys",
     "\033[25~\033[26~\033[28~\033[29~\033[31~\033[32~\033[33~\033[34~",
     {ShiftF(3), ShiftF(4), ShiftF(5), ShiftF(6), ShiftF(7), ShiftF(8), ShiftF(9), ShiftF(10)}},
    {"linux_console_keypad_plus", "\033Ol", {{'+', scan::kKeypadPlus}}},
    {"linux_console_shift_tab", "\033\t", {kShiftTab}},
    {"ss3_with_too_many_parameters", "\033O;;;;;Ax", {{'x', scan::kX}}},
    {"linux_console_unfinished_function_key", "\033[[", {kEsc, Char('['), Char('[')}, true},

    // rxvt.
    {"rxvt_home_end_f1_to_f4",
     "\033[7~\033[8~\033[11~\033[12~\033[13~\033[14~",
     {kHome, kEnd, F(1), F(2), F(3), F(4)}},
    {"rxvt_ctrl_editing_keys",
     "\033[7^\033[8^\033[5^\033[6^\033[2^\033[3^",
     {Ext(scan::kCtrlHome), Ext(scan::kCtrlEnd), Ext(scan::kCtrlPgUp), Ext(scan::kCtrlPgDn),
      Ext(scan::kCtrlIns), Ext(scan::kCtrlDel)}},
    {"rxvt_ctrl_arrows",
     "\033Od\033Oc\033Oa\033Ob",
     {Ext(scan::kCtrlLeft), Ext(scan::kCtrlRight), Ext(scan::kCtrlUp), Ext(scan::kCtrlDown)}},
    {"rxvt_shift_arrows_are_plain", "\033[a\033[b\033[c\033[d", {kUp, kDown, kRight, kLeft}},
    {"rxvt_ctrl_function_keys",
     "\033[11^\033[15^\033[17^\033[21^\033[23^\033[24^",
     {CtrlF(1), CtrlF(5), CtrlF(6), CtrlF(10), CtrlF(11), CtrlF(12)}},
    {"rxvt_shift_keys",
     "\033[23$\033[24$\033[7$\033[8$\033[2$\033[3$",
     {ShiftF(11), ShiftF(12), kHome, kEnd, kIns, kDel}},

    // Keys named by character code: CSI u (kitty, foot) and modifyOtherKeys.
    {"csi_u_named_keys",
     "\033[9u\033[9;2u\033[13u\033[27u\033[127u",
     {kTab, kShiftTab, kEnter, kEsc, kBackspace}},
    {"csi_u_letters",
     "\033[97u\033[97;2u\033[97;5u\033[112;3u\033[113;7u\033[109;5u",
     {{'a', scan::kA},
      {'A', scan::kA},
      {1, scan::kA},
      Ext(scan::kP),
      Ext(scan::kQ),
      {13, scan::kM}}},
    {"csi_u_other_modified_keys",
     "\033[13;5u\033[27;3u\033[127;3u\033[49;3u\033[32;5u\033[49;2u",
     {{10, scan::kEnter},
      Ext(scan::kEsc),
      Ext(scan::kBackspace),
      Ext(scan::kAlt1),
      Ext(scan::kDigit2),
      {'!', scan::kDigit1}}},
    {"kitty_sub_fields", "\033[97:65;2u\033[101;5:1u", {{'A', scan::kA}, {5, scan::kE}}},
    {"modify_other_keys",
     "\033[27;5;101~\033[27;3;113~\033[27;2;9~\033[27;5;13~\033[27;5;9~",
     {{5, scan::kE}, Ext(scan::kQ), kShiftTab, {10, scan::kEnter}, Ext(scan::kCtrlTab)}},
    // The longest keys terminals send, 12 bytes and more: kitty with every
    // enhancement on (alternate keys, event types, the text as code points) and
    // modifyOtherKeys with Meta, which counts as Alt.
    {"longest_real_key_sequences",
     "\033[97:65;2;65u\033[113:81;7:2u\033[97:65:97;2:1;65u\033[27;13;113~\033[27;16;101~",
     {{'A', scan::kA}, Ext(scan::kQ), {'A', scan::kA}, Ext(scan::kQ), Ext(scan::kE)}},
    // No terminal pads its numbers, but a sequence may grow to 48 bytes before
    // it counts as line noise: one of exactly 48 is still a key, one of 49 is
    // dropped whole.
    {"sequence_at_the_length_limit_is_a_key",
     "\033[" + std::string(41, '0') + "97;2u",
     {{'A', scan::kA}}},
    {"sequence_just_past_the_length_limit_is_dropped",
     "\033[" + std::string(42, '0') + "97;2ux",
     {{'x', scan::kX}}},

    // Reports and markers that are no keys.
    {"focus_events_vanish", "\033[Ia\033[O", {{'a', scan::kA}}},
    {"bracketed_paste_markers_vanish", "\033[200~q\r\033[201~", {{'q', scan::kQ}, kEnter}},
    {"sgr_mouse_reports_vanish", "\033[<0;10;5M\033[<0;10;5mx", {{'x', scan::kX}}},
    {"x10_mouse_report_vanishes",
     "\033[M\x23\177\xc3"
     "q",
     {{'q', scan::kQ}}},
    {"urxvt_mouse_report_vanishes", "\033[32;10;5Mx", {{'x', scan::kX}}},
    {"unknown_sequences_vanish",
     "\033[?1;2c\033[5n\033[>0;95;0c\033[3 q\033[99~z",
     {{'z', scan::kZ}}},
    {"broken_sequence_drops_its_start", "\033[1;\r", {kEnter}},
    {"broken_ss3_drops_its_start", "\033O5\r", {kEnter}},
    {"overlong_sequence_is_dropped", "\033[" + std::string(200, '1') + "~x", {{'x', scan::kX}}},
    {"overlong_sequence_still_arriving_is_held", "\033[" + std::string(100, ';'), {}, true},

    // Text beyond ASCII.
    {"utf8_text",
     "\xc3\xa9\xe2\x96\x92\xc2\xa0\xc3\x87",
     {Text(U'é'), Text(U'▒'), Text(U'\u00A0'), Text(U'Ç')}},
    {"utf8_without_cp437_glyph_is_dropped",
     "\xe2\x82\xac"
     "a\xf0\x9f\x98\x80"
     "b",
     {{'a', scan::kA}, {'b', scan::kB}}},
    // ← and ↓ are the code page's glyphs at Esc and Ctrl-Y: a paste of "←y"
    // types the y, and answers no question.
    {"utf8_glyph_at_a_control_code_is_no_key", "\xe2\x86\x90y\xe2\x86\x93", {{'y', scan::kY}}},
    {"utf8_typographic_quote_is_its_ascii_one", "\xe2\x80\x99", {{'\'', ScanCodeOf('\'')}}},
    {"utf8_invalid_bytes_are_dropped",
     "\xff\xc3(\x80"
     "a\xc0\xaf\xed\xa0\x80"
     "c",
     {{'(', scan::kDigit9}, {'a', scan::kA}, {'c', scan::kC}}},
    {"utf8_cut_short_is_held_then_dropped", "\xe2\x96", {}, true},
    {"utf8_cut_short_by_an_escape", "\xe2\033p", {Ext(scan::kP)}},
    {.name = "latin1_text",
     .bytes = "\xe9\xa0\xb1\x85\xe3",
     .expected = {Text(U'é'), Text(U'\u00A0'), Text(U'±')},
     .utf8 = false},
    // A high byte is text, never Alt with the key of its low seven bits (a
    // terminal's 8-bit meta): \xe9 is é and not Alt-i, \xc3 starts é and is
    // not Alt-C, and ESC before one is the Esc key.
    {"utf8_lead_bytes_are_no_alt_keys",
     "\xc3\xa9\xc3\xb1\xc3\xa4\xc3\xb6",
     {Text(U'é'), Text(U'ñ'), Text(U'ä'), Text(U'ö')}},
    {.name = "latin1_high_bytes_are_no_alt_keys",
     .bytes = "\xe9\xf1\xe4\xf6\xe1",
     .expected = {Text(U'é'), Text(U'ñ'), Text(U'ä'), Text(U'ö'), Text(U'á')},
     .utf8 = false},
    {.name = "latin1_esc_then_non_ascii",
     .bytes = "\033\xe9",
     .expected = {kEsc, Text(U'é')},
     .utf8 = false},
    // The 8-bit forms of CSI and SS3 start their sequences; any other C1
    // control is dropped.
    {.name = "latin1_c1_csi_and_ss3",
     .bytes = "\x9b"
              "A\x8f"
              "P\x9b"
              "6~\x85\x8e"
              "x",
     .expected = {kUp, F(1), kPgDn, {'x', scan::kX}},
     .utf8 = false},
    {"utf8_c1_csi_and_ss3",
     "\xc2\x9b"
     "A\xc2\x8f"
     "P\xc2\x9b"
     "1;5D\xc2\x85\xc2\x8e"
     "x",
     {kUp, F(1), Ext(scan::kCtrlLeft), {'x', scan::kX}}},
    {"utf8_raw_c1_bytes_count_too",
     "\x9b"
     "A\x8f"
     "Px",
     {kUp, F(1), {'x', scan::kX}}},
    // A UTF-8 terminal in LANG=C: Ð (C3 90) and ß (C3 9F) are characters,
    // not Ã and a DCS or APC that would swallow the keys after them.
    {.name = "latin1_locale_on_a_utf8_terminal",
     .bytes = "\xc3\x90"
              "1ab\xc3\x9f"
              "Gc",
     .expected = {{'1', scan::kDigit1},
                  {'a', scan::kA},
                  {'b', scan::kB},
                  Text(U'ß'),
                  {'G', scan::kG},
                  {'c', scan::kC}},
     .utf8 = false},
    // A raw ST byte ends a string that a raw DCS byte began; the ✜ inside
    // (E2 9C 9C) does not.
    {"utf8_raw_st_ends_a_raw_dcs",
     "\x90"
     "1+r\xe2\x9c\x9c\x9c"
     "x",
     {{'x', scan::kX}}},
    {"c1_csi_alone_is_dropped", "\xc2\x9b", {}, true},
    {"c1_csi_cut_short_drops_only_itself",
     "\xc2\x9b"
     "1;",
     {Char('1'), Char(';')},
     true},
    {"c1_csi_typed_as_text_types_nothing",
     "\xc2\x9b"
     "31mx",
     {{'x', scan::kX}}},

    // Control strings, a terminal's answers to queries, are dropped whole.
    {"dcs_xtgettcap_reply", "\033P1+r636f6c6f7273=323536\033\\x", {{'x', scan::kX}}},
    {"dcs_tmux_version_reply", "\033P>|tmux 3.3a\033\\x", {{'x', scan::kX}}},
    {"osc_colour_reply_ended_by_bel_or_st",
     "\033]11;rgb:ffff/ffff/ffff\007a\033]10;rgb:0000/0000/0000\033\\b",
     {{'a', scan::kA}, {'b', scan::kB}}},
    {"osc_52_clipboard", "\033]52;c;aGVsbG8=\007x", {{'x', scan::kX}}},
    {"apc_kitty_graphics_reply", "\033_Gi=31;OK\033\\a", {{'a', scan::kA}}},
    // Only what begins as an answer is a string: anything else after the
    // introducer is keys typed together with it, Alt-Shift-P and the rest.
    {"esc_p_then_a_letter_is_alt_shift_p_and_the_letter",
     "\033Pp\033Pf",
     {Ext(scan::kP), {'p', scan::kP}, Ext(scan::kP), {'f', scan::kF}}},
    {"no_answer_begins_so_after_the_other_introducers",
     "\033]x\033_y\033^1\033X2",
     {Ext(ScanCodeOf(']')),
      {'x', scan::kX},
      Ext(scan::kAltMinus),
      {'y', scan::kY},
      Ext(scan::kAlt6),
      {'1', scan::kDigit1},
      Ext(scan::kX),
      {'2', scan::kDigit2}}},
    {"c1_introducer_before_no_answer_is_no_key",
     "\xc2\x90p\xc2\x9ePM",
     {{'p', scan::kP}, {'P', scan::kP}, {'M', scan::kM}}},
    // CAN and SUB end a string, as on a terminal.
    {"can_and_sub_end_a_string",
     "\033P1+r6b\x18"
     "a\033]11;rgb\x1a"
     "b",
     {{'a', scan::kA}, {'b', scan::kB}}},
    {"bel_ends_no_dcs", "\033P1q\007p\033\\x", {{'x', scan::kX}}},
    {"control_string_holds_escape_free_bytes_and_utf8",
     "\033]2;\r\t\xc3\xa9\xe2\x9c\x9c\033\\x",
     {{'x', scan::kX}}},
    {"c1_control_strings_as_utf8",
     "\xc2\x90"
     "1+r636f\xc2\x9c"
     "a\xc2\x9d"
     "11;rgb:ffff\x07"
     "b\xc2\x9f"
     "Gi=1\033\\c",
     {{'a', scan::kA}, {'b', scan::kB}, {'c', scan::kC}}},
    {.name = "c1_control_strings_as_bytes",
     .bytes = "\x90"
              "1+r636f\x9c"
              "a\x9d"
              "11;rgb:ffff\x07"
              "b\x9f"
              "Gi=1\x9c"
              "c",
     .expected = {{'a', scan::kA}, {'b', scan::kB}, {'c', scan::kC}},
     .utf8 = false},
    {"esc_p_alone_is_alt_p", "\033P", {Ext(scan::kP)}, true},
    {"string_introducers_alone_are_alt_keys",
     "\033P\033]\033_\033^\033X\033p",
     {Ext(scan::kP), Ext(ScanCodeOf(']')), Ext(scan::kAltMinus), Ext(scan::kAlt6), Ext(scan::kX),
      Ext(scan::kP)}},
    {.name = "esc_p_then_a_key_after_the_delay",
     .bytes = "\033Pq",
     .expected = {Ext(scan::kP), {'q', scan::kQ}},
     .timeOutAt = 2},
    {"string_that_stops_arriving_is_dropped", "\033P>|tmux 3.3a", {}, true},
    // A key after an answer cut off by the time-out is held a moment, as the
    // answer's tail may still come, and is the key it is when none does.
    {.name = "string_cut_by_time_out_is_dropped",
     .bytes = "\033]11;rgx",
     .expected = {{'x', scan::kX}},
     .held = true,
     .timeOutAt = 7},
    {.name = "tail_of_an_answer_cut_by_a_pause_is_dropped_too",
     .bytes = "\033P>|tmux 3.3a\033\\x",
     .expected = {{'x', scan::kX}},
     .timeOutAt = 4},
    // The pause fell inside the ST, between its ESC and its backslash; a
    // backslash within the answer is no ST.
    {.name = "answer_cut_inside_its_st_is_dropped_to_the_end",
     .bytes = "\033P>|tmux 3.3a\033\\x",
     .expected = {{'x', scan::kX}},
     .timeOutAt = 14},
    {.name = "backslash_in_an_answers_tail_is_no_st",
     .bytes = "\033P1+r6b\\q\033\\x",
     .expected = {{'x', scan::kX}},
     .timeOutAt = 7},
    {.name = "no_tail_where_a_key_sequence_comes_first",
     .bytes = "\033P>|\033[Ax",
     .expected = {kUp, {'x', scan::kX}},
     .timeOutAt = 4},
    {"string_broken_by_an_escape_drops_its_start", "\033]11;rgb\033[Ax", {kUp, {'x', scan::kX}}},
    {"string_at_the_length_limit_is_dropped",
     "\033P1" + std::string(4091, 'q') + "\033\\x",
     {{'x', scan::kX}}},
    {"overlong_string_is_dropped_to_its_end",
     "\033]1" + std::string(9000, 'q') + "\007x\033P1" + std::string(5000, 'q') + "\033\\y",
     {{'x', scan::kX}, {'y', scan::kY}}},
    {"overlong_string_still_arriving_is_held", "\033]1" + std::string(5000, 'q'), {}, true},
    // A BEL ends an OSC, never a DCS: what follows it in the DCS goes too.
    {"overlong_dcs_goes_past_a_bel_to_its_st",
     "\033P1" + std::string(5000, 'q') + "\007zz\033\\y",
     {{'y', scan::kY}}},

    // Key strings learned from the terminal's entry.
    {.name = "learned_keys_win_over_the_built_in_reading",
     .bytes = "\033[M\033[L\033[I\033[G",
     .expected = {F(1), kIns, kPgUp, kPgDn},
     .learned = kCons25Keys},
    {"cons25_keys_without_its_entry", "\033[M\033[L\033[I\033[G", {Ext(scan::kCenter)}},
    {.name = "learned_keys_the_built_in_reading_lacks",
     .bytes = "\033[224z\033[214zx",
     .expected = {F(1), kHome, {'x', scan::kX}},
     .learned = kSunKeys},
    {.name = "learned_keys_win_over_alt",
     .bytes = "\033A\033D\033P\033a\033B",
     .expected = {kUp, kLeft, F(1), Ext(scan::kA), Ext(scan::kB)},
     .learned = kVt52Keys},
    {.name = "learned_keys_leave_other_sequences_alone",
     .bytes = "\033[1;5D\033OA\033[[A\033[3~",
     .expected = {Ext(scan::kCtrlLeft), kUp, F(1), kDel},
     .learned = kCons25Keys},
    {.name = "learned_key_cut_by_time_out",
     .bytes = "\033[224z",
     .expected = {kEsc, Char('['), Char('2'), Char('2'), Char('4'), {'z', scan::kZ}},
     .timeOutAt = 4,
     .learned = kSunKeys},
    {.name = "learned_longer_string_wins",
     .bytes = "\033pq\033px",
     .expected = {kHome, F(1), {'x', scan::kX}},
     .learned = kNestedKeys},
    {.name = "learned_string_held_while_it_may_grow",
     .bytes = "\033p",
     .expected = {F(1)},
     .held = true,
     .learned = kNestedKeys},
    {.name = "learned_prefix_is_read_as_usual_after_time_out",
     .bytes = "\033p",
     .expected = {Ext(scan::kP)},
     .held = true,
     .learned = {{"\033pq", Pressed(NamedKey::kHome)}}},
    {.name = "unusable_learned_strings_are_left_out",
     .bytes = "a\0331\033",
     .expected = {{'a', scan::kA}, Ext(scan::kAlt1), kEsc},
     .held = true,
     .learned = {{"\033", Pressed(NamedKey::kHome)},
                 {"a", Pressed(NamedKey::kHome)},
                 {"\033" + std::string(60, '1'), Pressed(NamedKey::kHome)}}},
};

// Takes keys until the decoder has none ready and appends them, so repeated calls build one list
// in typing order. Bytes of an unfinished sequence are not keys yet and stay in the decoder for
// the next Feed or ExpirePending.
void Drain(KeyDecoder& decoder, std::vector<KeyStroke>& keys) {
  while (const auto key = decoder.Next()) keys.push_back(*key);
}

// What one run of Type saw. The two flags are the same question asked on either side of the last
// time-out, which is why one value would not do.
struct Outcome {
  std::vector<KeyStroke> keys;
  // Read before the final time-out, so it is true when the input stops inside something that could
  // still grow. A caller would have to start the Esc delay then.
  bool heldAtEnd = false;
  // Must be false for any input: a decoder that still held bytes here would leave them stuck until
  // another key was pressed.
  bool heldAfterTimeOut = false;
};

// Feeds a case's bytes `piece` bytes at a time, lets the Esc delay run out
// where the case says, and once more at the end.
Outcome Type(const Case& test, const LearnedKeys& learned, std::size_t piece) {
  // A new decoder for each run, so nothing held over from one piece size can leak into the next.
  // The learned keys come from the parameter and not from the case, because the table test also
  // runs cases with a table that is not their own.
  KeyDecoder decoder(test.utf8, learned);
  Outcome outcome;
  // Draining after each piece, with no time-out in between, acts like a reader that polls for keys
  // after every read. The piece size must be at least 1, or the loop would never advance. The last
  // piece may be shorter, since substr stops at the end: five bytes in pieces of two go in as 2, 2
  // and 1.
  const auto feed = [&](std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      decoder.Feed(bytes.substr(at, piece));
      Drain(decoder, outcome.keys);
    }
  };
  const std::string_view bytes = test.bytes;
  // Without a time-out in the case the count is npos, which substr cuts down to the length, so
  // this feeds everything and the branch below is skipped.
  feed(bytes.substr(0, test.timeOutAt));
  // Cutting the input here and starting the pieces afresh puts the time-out at the exact byte for
  // every piece size. ESC [1;5D with a time-out at 5 and pieces of two is fed as 2, 2, 1, then the
  // delay runs out, then the D comes alone and is typed as a letter.
  if (test.timeOutAt < bytes.size()) {
    decoder.ExpirePending();
    Drain(decoder, outcome.keys);
    feed(bytes.substr(test.timeOutAt));
  }
  // Has to come before ExpirePending, which settles whatever is held and would make this flag
  // false even for a lone ESC.
  outcome.heldAtEnd = decoder.HasPending();
  // Runs even when nothing is held, so the cases also show that a needless time-out adds no keys.
  decoder.ExpirePending();
  Drain(decoder, outcome.keys);
  outcome.heldAfterTimeOut = decoder.HasPending();
  return outcome;
}

// A failing case shows its name rather than its bytes in memory.
void PrintTo(const Case& test, std::ostream* os) {
  *os << test.name;
}

// Holds no state of its own; gtest needs a class to tie the parameter type to the TEST_P below,
// and GetParam gives that test its row.
class KeyDecoderTable : public ::testing::TestWithParam<Case> {};

// Every case is also fed in pieces of one, two and three bytes: a sequence
// split over several reads must decode as if it came at once. A case without
// learned keys decodes alike with xterm's, which agree with the built-in
// reading, so learning them changes nothing there.
TEST_P(KeyDecoderTable, DecodesWholeOrInPieces) {
  const Case& test = GetParam();
  // Pointers, so that no table is copied. The case's own table always comes first, even when it is
  // empty, which is the run with the built-in reading alone.
  std::vector<const LearnedKeys*> tables = {&test.learned};
  // Only for cases without keys of their own: another table could give the strings under test a
  // second meaning. Such a case runs eight times in all, with two tables and four piece sizes.
  if (test.learned.empty()) tables.push_back(&kXtermKeys);
  for (const LearnedKeys* learned : tables) {
    SCOPED_TRACE(testing::Message() << learned->size() << " learned keys");
    // The first size passes the whole input in one call, unless the case has a time-out that
    // splits it. For the five bytes of F5, ESC [15~, the sizes give 5, then five single bytes,
    // then 2, 2, 1, then 3, 2. The explicit types are needed because max and the braced list both
    // want a single type.
    for (const std::size_t piece : {std::max<std::size_t>(test.bytes.size(), 1), std::size_t{1},
                                    std::size_t{2}, std::size_t{3}}) {
      SCOPED_TRACE(testing::Message() << "fed " << piece << " bytes at a time");
      const Outcome outcome = Type(test, *learned, piece);
      // EXPECT and not ASSERT, so one failing size does not hide the others; which sizes fail
      // together tells whether the decoding itself or the joining of pieces is wrong.
      EXPECT_EQ(outcome.keys, test.expected);
      // Checks both directions: a lone ESC must wait, while a finished key must not, since holding
      // it would delay every press of that key. The same bytes can differ by table: ESC p is done
      // at once for the built-in reading but waits under kNestedKeys, where ESC pq is longer.
      EXPECT_EQ(outcome.heldAtEnd, test.held);
      EXPECT_FALSE(outcome.heldAfterTimeOut);
    }
  }
}

// Gives every row a test of its own, such as
// Terminals/KeyDecoderTable.DecodesWholeOrInPieces/esc_esc, so one row can be picked with a gtest
// filter. Without the naming function the rows would be numbered, and inserting one would rename
// those after it.
INSTANTIATE_TEST_SUITE_P(Terminals, KeyDecoderTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

// Pseudo-random bytes, half of them drawn from those that start and continue
// sequences, so that the decoder's deeper states are reached too.
std::string LineNoise(std::uint32_t seed, std::size_t length) {
  // Repeating a byte raises its share: ESC fills 3 of the 39 places, so it comes up three times as
  // often as a digit. The view ends before the literal's closing zero, so a zero byte can come
  // only from the other half of the draws.
  constexpr std::string_view kSequenceBytes =
      "\033\033\033[[O;;0123456789~^$@:<?M\xc3\xe2\x80\x9f\xf0P]_\\\007\x9b\x9c\xc2";
  // The standard fixes the numbers this engine gives for a seed, so the noise is the same on every
  // platform and a failure can be repeated.
  std::mt19937 random(seed);
  std::string noise;
  for (std::size_t i = 0; i < length; ++i) {
    const auto r = static_cast<std::uint32_t>(random());
    // The lowest bit picks the half and the rest picks the byte, so one draw is enough. An odd 5
    // gives index 2, one of the ESCs; an even 0x41000000 gives its top eight bits, the byte 'A'.
    // Any byte value can come from that second half.
    noise += (r & 1) != 0 ? kSequenceBytes[(r >> 1) % kSequenceBytes.size()]
                          : static_cast<char>(r >> 24);
  }
  return noise;
}

// Learned strings that start like the built-in reading's sequences, and one
// the start of another, so that the noise reaches where the two meet.
LearnedKeys NoiseLearnedKeys() {
  // A copy, since the shared table is const and the cases use it unchanged.
  LearnedKeys learned = kCons25Keys;
  // No string stands in two of these tables, so the order in which they are joined settles no
  // clash. The result has 27 keys, a number that shows up in the trace of a failing run.
  for (const LearnedKeys* more : {&kVt52Keys, &kNestedKeys, &kXtermKeys}) {
    learned.insert(learned.end(), more->begin(), more->end());
  }
  return learned;
}

// What a terminal answers a query with begins in a known way, and is waited
// for longer while it arrives; Alt with a string's introducer, a key, and a
// string that has ended are not.
TEST(KeyDecoderTest, HoldsAReplyOnlyWhileOneIsArriving) {
  const struct {
    const char* bytes;
    bool utf8;
    bool holdsReply;
  } cases[] = {
      {"\033P1+r6b", true, true},
      {"\033P>|tmux", true, true},
      {"\033]11;rgb:", true, true},
      {"\033_Gi=31", true, true},
      {"\xc2\x90"
       "1+r",
       true, true},
      {"\x90>|", false, true},
      {"\033P", true, false},
      {"\033]", true, false},
      {"\033[1;5", true, false},
      {"\033^private", true, false},
      {"\033_x", true, false},
      {"", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    KeyDecoder decoder(c.utf8);
    decoder.Feed(c.bytes);
    EXPECT_EQ(decoder.HoldsReply(), c.holdsReply);
  }
  KeyDecoder ended;
  ended.Feed("\033P>|tmux 3.3a\033\\");
  EXPECT_FALSE(ended.HoldsReply());
  EXPECT_FALSE(ended.HasPending());
}

// Feeds the same noise to three decoders: one gets it in a single call, one in random pieces, and
// one in those pieces with the delay running out after each. The first two must agree key for key.
// The third may differ, because a time-out inside a sequence turns it into typed characters, so it
// is checked only for leaving nothing held and for giving some keys.
TEST(KeyDecoderTest, LineNoiseDecodesAlikeInAnyPiecesAndNeverStaysHeld) {
  for (const LearnedKeys& learned : {LearnedKeys{}, NoiseLearnedKeys()}) {
    for (const bool utf8 : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << (utf8 ? "UTF-8, " : "Latin-1, ") << learned.size() << " learned keys");
      // Each encoding has its own seed and so its own noise, but both key tables see the same
      // bytes, so a failure with only one table points at the learned keys.
      const std::string noise = LineNoise(utf8 ? 1 : 2, 6000);

      KeyDecoder whole(utf8, learned);
      std::vector<KeyStroke> wholeKeys;
      whole.Feed(noise);
      // The noise may stop in the middle of a sequence, and the time-out settles that tail before
      // the keys are taken, so the list is complete.
      whole.ExpirePending();
      Drain(whole, wholeKeys);
      EXPECT_FALSE(whole.HasPending());

      KeyDecoder pieces(utf8, learned);
      KeyDecoder timedOut(utf8, learned);
      std::vector<KeyStroke> pieceKeys;
      std::vector<KeyStroke> timedOutKeys;
      // Seeded inside the loops, so all four combinations of table and encoding cut the noise at
      // the same places.
      std::mt19937 random(3);
      for (std::size_t at = 0; at < noise.size();) {
        // Between 1 and 16 bytes: the added 1 rules out an empty piece, which would leave the
        // position where it is and never end the loop.
        const std::size_t piece = 1 + random() % 16;
        pieces.Feed(std::string_view(noise).substr(at, piece));
        Drain(pieces, pieceKeys);
        timedOut.Feed(std::string_view(noise).substr(at, piece));
        timedOut.ExpirePending();
        // Asked before Drain, while keys may still be waiting to be taken, so it holds only if
        // HasPending speaks of undecoded bytes and not of finished keys.
        EXPECT_FALSE(timedOut.HasPending());
        Drain(timedOut, timedOutKeys);
        // The last piece may carry the position up to 15 past the end. That is harmless because
        // substr has already clipped the piece and the loop then stops before using the position
        // again.
        at += piece;
      }
      // Settles the tail just as was done for the whole input; without it the lists could differ
      // by the keys of an unfinished last sequence.
      pieces.ExpirePending();
      Drain(pieces, pieceKeys);
      EXPECT_FALSE(pieces.HasPending());
      EXPECT_EQ(pieceKeys, wholeKeys);
      // Two empty lists would be equal too, so this keeps the comparison above from passing on a
      // decoder that drops everything.
      EXPECT_FALSE(wholeKeys.empty());
      EXPECT_FALSE(timedOutKeys.empty());
    }
  }
}

}  // namespace
}  // namespace formpad::terminal
