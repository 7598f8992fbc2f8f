#pragma once

#include <optional>
#include <string_view>

#include "platform/pc_keys.h"

namespace formpad::terminal {

// What a finished control sequence says, given the bytes between its
// introducer and its final byte: ESC [ parameters final, and ESC O parameters
// final. Nothing for a sequence that names no key (a mouse, focus or cursor
// position report, a paste marker, a reply) or a key no terminal here sends.
std::optional<KeyPress> CsiKeyPress(std::string_view parameters, char final);
std::optional<KeyPress> Ss3KeyPress(std::string_view parameters, char final);

}  // namespace formpad::terminal
