// libFuzzer target for the cleaning of a failure's reason, whose bytes come
// from outside the program (a command's message, a scheduler's): what goes on
// the screen's row fits it and holds no control character of any kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/text_screen.h"
#include "print/printer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reason(reinterpret_cast<const char*>(data), size);
  const std::string shown = formpad::ShowableReason(reason);
  if (shown.size() > formpad::TextScreen::kColumns || shown.size() > reason.size()) {
    __builtin_trap();
  }
  for (const char glyph : shown) {
    const char32_t character = formpad::Cp437ToUnicode(static_cast<std::uint8_t>(glyph));
    if (character < 0x20 || (character >= 0x7F && character < 0xA0)) __builtin_trap();
  }
  return 0;
}
