#pragma once

#include <string>
#include <string_view>

namespace formpad {

// Text from outside the program (an argument, a path, a terminal type, a
// queue name, a spooler's message) made safe to write on the user's
// terminal, as the messages before the screen starts write it: every byte
// that could act on the terminal becomes \xNN. Those are the C0 controls and
// DEL, the C1 controls (U+0080..U+009F, which a UTF-8 terminal obeys; each
// of their two bytes is escaped), and every byte that is not part of
// well-formed UTF-8 (a lone 0x9B is CSI to a terminal that reads 8 bits).
// The rest of well-formed UTF-8, an accented file name say, is kept as it is.
std::string EscapedText(std::string_view text);

}  // namespace formpad
