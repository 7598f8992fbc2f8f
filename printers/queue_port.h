#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "printers/cups_queue.h"
#include "printers/port.h"

namespace formpad::printers {

// A port that prints to a CUPS queue ("cups:QUEUE", or "cups:" for the
// user's default destination, each with "?raw" or "?text" after it to say
// the queue's kind). A job is held until it ends and handed over then as one
// job titled after its PrintJob, in one request, so the scheduler never holds
// half a job; a job given up on is dropped and never reaches it. A raw queue
// gets the bytes, a queue with a driver a text job (text_job.h). The status
// is the queue's state (QueueStatusByte).
class QueuePort final : public Port {
 public:
  // target is what follows "cups:" (ParseQueueTarget); schedulerTimeout
  // bounds every question to the scheduler but the job's.
  QueuePort(std::string_view target, std::chrono::milliseconds schedulerTimeout);

  PortResult Open() override;
  PortStatus Status(int /*heldDevice*/) override;
  PortResult BeginJob(PrintJob job, int ticket) override;
  PortResult Write(std::string_view bytes, const JobWait& wait) override;
  PortResult EndJob(const JobWait& wait) override;
  void AbortJob() override;
  JobReceipt LastJob() const override;
  std::vector<JobNews> News(NewsAsk ask, std::chrono::steady_clock::time_point deadline) override;
  int FormsPerSheet() const override;

 private:
  CupsQueue queue_;
  PrintJob job_ = PrintJob::kForm;
  std::string heldBytes_;  // the running job, handed to the scheduler whole at its end
  int ticket_ = 0;
  JobReceipt receipt_;  // of the last job, from its end
};

}  // namespace formpad::printers
