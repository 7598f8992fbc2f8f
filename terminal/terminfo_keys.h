#pragma once

#include "terminal/key_decoder.h"

namespace formpad::terminal {

// The key strings of the current terminal's terminfo entry (set up by
// setupterm or newterm; with none, nothing is learned) for the keys the
// program uses: F1, the cursor and editing keys, Shift-Tab, and Ctrl with
// Home, End, PgUp, PgDn, Left and Right. Only strings that start with ESC are
// taken; a key the entry leaves out, or sends as one byte (DEL, ^H), is left
// to the decoder's own reading. The strings hold only once the terminal is in
// keypad-transmit mode (smkx), which is the mode an entry describes.
LearnedKeys ReadTerminfoKeys();

}  // namespace formpad::terminal
