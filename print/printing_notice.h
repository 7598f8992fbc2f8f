#pragma once

#include <optional>
#include <string_view>

#include "console/console.h"
#include "console/regions.h"
#include "platform/printer_port.h"

namespace formpad {

// What the operator sees and may do while a print job holds the program up (a
// spooler command that does not end, a printer that takes no bytes): the
// status region's last row says which port is printing and that Esc abandons
// the job, and is given back as it was once the job is over. Every other key
// typed meanwhile is dropped with a beep: the program cannot act on it until
// the job is over, and by then it would act on what the operator no longer
// sees.
class PrintingNotice final : public PrinterWaitWatch {
 public:
  static constexpr int kRow = RegionOf(ScreenRegion::kStatus).bottom;

  explicit PrintingNotice(Console& console) : console_(console) {}

  bool Abandon(std::string_view portName, JobWaitPhase phase) override;
  void JobOver() override;

 private:
  bool EscTyped();

  Console& console_;
  std::optional<RowCells> covered_;  // the row as it was, while the notice is on it
  JobWaitPhase shownPhase_ = JobWaitPhase::kSending;
};

}  // namespace formpad
