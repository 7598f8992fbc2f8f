#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "printers/cups_queue.h"
#include "printers/port.h"

namespace formpad::printers {

// A port that prints to a CUPS queue ("cups:QUEUE", or "cups:" for the
// user's default destination). A job is held until it ends and handed over
// then as one raw job titled after its PrintJob, in one request, so the
// scheduler never holds half a job; a job given up on is dropped and never
// reaches it. The status is the queue's state (QueueStatusByte).
class QueuePort final : public Port {
 public:
  // schedulerTimeout bounds every question to the scheduler but the job's.
  QueuePort(std::string queueName, std::chrono::milliseconds schedulerTimeout);

  PortResult Open() override;
  PortStatus Status(int /*heldDevice*/) override;
  PortResult BeginJob(PrintJob job) override;
  PortResult Write(std::string_view bytes, const JobWait& wait) override;
  PortResult EndJob(const JobWait& wait) override;
  void AbortJob() override;
  std::string AbandonedNews() override;

 private:
  CupsQueue queue_;
  PrintJob job_ = PrintJob::kForm;
  std::string heldBytes_;  // the running job, handed to the scheduler whole at its end
};

}  // namespace formpad::printers
