// libFuzzer target for a status file's text, which anybody may write: a byte
// read from it reads the same again from its own decimal spelling, and text
// with no digit in it is never a byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "printers/printer_devices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::uint8_t> byte = formpad::printers::ParseStatusByte(text);
  if (!byte) return 0;
  if (text.find_first_of("0123456789") == std::string_view::npos) __builtin_trap();
  if (formpad::printers::ParseStatusByte(std::to_string(*byte)) != byte) __builtin_trap();
  return 0;
}
