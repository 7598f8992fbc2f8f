// libFuzzer target for the reading of a finished CSI or SS3 sequence: any
// parameter bytes a terminal (or line noise) can send, with any final byte,
// must be read without a crash, and alike each time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/key_sequences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte is the final byte; the rest are the parameters.
  const auto final = static_cast<char>(data[0]);
  const std::string_view parameters(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto csi = formpad::terminal::CsiKeyPress(parameters, final);
  const auto ss3 = formpad::terminal::Ss3KeyPress(parameters, final);
  if (csi != formpad::terminal::CsiKeyPress(parameters, final)) __builtin_trap();
  if (ss3 != formpad::terminal::Ss3KeyPress(parameters, final)) __builtin_trap();
  return 0;
}
