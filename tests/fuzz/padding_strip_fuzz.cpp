// libFuzzer target for the padding strip of capability strings: whatever a
// terminfo entry holds, what is left has no padding text for the terminal to
// show, and only bytes of the string, in their order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/presenter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view capability(reinterpret_cast<const char*>(data), size);
  const std::string stripped = formpad::terminal::WithoutPadding(capability);
  if (stripped.find("$<") != std::string::npos) __builtin_trap();
  // A subsequence of the string: each byte found after the one before.
  std::size_t at = 0;
  for (const char byte : stripped) {
    at = capability.find(byte, at);
    if (at == std::string_view::npos) __builtin_trap();
    ++at;
  }
  return 0;
}
