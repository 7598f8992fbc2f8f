#include "terminal/terminfo_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/terminal_capabilities.h"

namespace formpad::terminal {
namespace {

struct KeyCapability {
  const char* name;
  KeyPress press;
};

// The Ctrl-modified keys are the extended capabilities xterm's entries
// started, which most entries for its kin now copy; entries that lack them
// (screen, linux) leave those keys to the built-in reading. Where two
// capabilities share a string, the first here names the key.
constexpr std::array<KeyCapability, 18> kCapabilities = {{
    {"kf1", Pressed(NamedKey::kF1)},
    {"khome", Pressed(NamedKey::kHome)},
    {"kend", Pressed(NamedKey::kEnd)},
    {"kich1", Pressed(NamedKey::kIns)},
    {"kdch1", Pressed(NamedKey::kDel)},
    {"kpp", Pressed(NamedKey::kPgUp)},
    {"knp", Pressed(NamedKey::kPgDn)},
    {"kcuu1", Pressed(NamedKey::kUp)},
    {"kcud1", Pressed(NamedKey::kDown)},
    {"kcub1", Pressed(NamedKey::kLeft)},
    {"kcuf1", Pressed(NamedKey::kRight)},
    {"kcbt", Pressed(NamedKey::kTab, kShift)},
    {"kHOM5", Pressed(NamedKey::kHome, kCtrl)},
    {"kEND5", Pressed(NamedKey::kEnd, kCtrl)},
    {"kPRV5", Pressed(NamedKey::kPgUp, kCtrl)},
    {"kNXT5", Pressed(NamedKey::kPgDn, kCtrl)},
    {"kLFT5", Pressed(NamedKey::kLeft, kCtrl)},
    {"kRIT5", Pressed(NamedKey::kRight, kCtrl)},
}};

}  // namespace

LearnedKeys ReadTerminfoKeys() {
  LearnedKeys learned;
  for (const KeyCapability& capability : kCapabilities) {
    const std::string sequence = StringCapability(capability.name);
    if (!sequence.starts_with('\033')) continue;
    const bool known =
        std::any_of(learned.begin(), learned.end(),
                    [sequence](const LearnedKey& key) { return key.sequence == sequence; });
    if (!known) learned.push_back({sequence, capability.press});
  }
  return learned;
}

}  // namespace formpad::terminal
