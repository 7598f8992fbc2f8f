#pragma once

#include "platform/exit_chain.h"
#include "platform/keyboard.h"
#include "platform/output_status.h"
#include "platform/pc_only_state.h"
#include "platform/printer_port.h"
#include "platform/speaker.h"
#include "platform/text_screen.h"

namespace formpad {

// The PC the program runs on. Whoever builds a Program owns these parts: the
// tests in memory, main() on a real terminal.
struct Platform {
  TextScreen& screen;
  Keyboard& keyboard;
  Speaker& speaker;
  PrinterPorts& printers;
  ExitChain& exitChain;
  OutputStatus& output;
  PcOnlyState& pcOnly;
};

}  // namespace formpad
