// libFuzzer target for the first line of a print command's standard error,
// which the command writes as it likes: the line is one line, without blanks
// around it, taken from the part that is read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "printers/command_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view messages(reinterpret_cast<const char*>(data), size);
  const std::string line = formpad::printers::FirstMessageLine(messages);
  if (line.empty()) return 0;
  if (line.size() > formpad::printers::kCommandMessageLimit) __builtin_trap();
  if (line.find('\n') != std::string::npos) __builtin_trap();
  constexpr std::string_view kBlanks = formpad::printers::kBlanks;
  if (kBlanks.find(line.front()) != std::string_view::npos) __builtin_trap();
  if (kBlanks.find(line.back()) != std::string_view::npos) __builtin_trap();
  if (messages.substr(0, formpad::printers::kCommandMessageLimit).find(line) ==
      std::string_view::npos) {
    __builtin_trap();
  }
  return 0;
}
